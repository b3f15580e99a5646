// Runs the script parser on a text and collects what it reports.
//
//   ScriptRun r = parseScript("SECTIONS { .text : { *(.text) } }");
//   r.errors    // the parser's result
//   r.stderrText, r.tree   // diagnostics, and the tree as the -v listing prints it
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "qvld_parser.h"
#include "qvld_settings.h"
#include "qv_test_support.h"

namespace qvld_test {

// Sends std::cout to a string while alive.
class CoutCapture {
public:
  CoutCapture() : old_(std::cout.rdbuf(out_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string text() const { return out_.str(); }

private:
  std::ostringstream out_;
  std::streambuf* old_;
};

struct ScriptRun {
  int errors = 0;
  std::string stderrText;
  std::string tree;
  std::unique_ptr<qvld::Settings> settings;
};

// Parses `text` as the in-memory script "internal_ld_script", or the file
// named `file` when given with an empty text.
inline ScriptRun parseScript(const std::string& text, const std::string& file = "") {
  ScriptRun run;
  run.settings = std::make_unique<qvld::Settings>();
  run.settings->mScriptFileName = file;
  qvld::Parser parser;
  testing::internal::CaptureStderr();
  run.errors = parser.parse(run.settings.get(), text);
  run.stderrText = testing::internal::GetCapturedStderr();
  CoutCapture capture;
  run.settings->mProgStmt.print(1);
  run.tree = capture.text();
  return run;
}

// The value tree of the one assignment "x = <expression>;", printed, or the
// diagnostics when the expression was refused.
inline std::string expressionTree(const std::string& expression) {
  ScriptRun run = parseScript("x = " + expression + ";");
  if (run.errors != 0) return run.stderrText;
  const std::string prefix = "  x = ";
  std::string tree = run.tree;
  if (tree.compare(0, prefix.size(), prefix) == 0) tree = tree.substr(prefix.size());
  if (!tree.empty() && tree.back() == '\n') tree.pop_back();
  return tree;
}

}  // namespace qvld_test
