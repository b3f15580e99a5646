// Target-independent part of the checks: data sections have no rules, and
// the instruction table tells which commands deliver a result.
//
//   hasCommandResult(words.get("add_l"))   // true
//   hasCommandResult(words.get("wr_l"))    // false: a write delivers nothing
#pragma once

#include "qv_word_map.h"
#include "qvas_semantic.h"

namespace qvas {

class ArchSemantic : public Semantic {
public:
  using Semantic::Semantic;

protected:
  void checkDataSection(const Section* section) override;
  // The has-result flag of a mnemonic of the instruction table.
  bool hasCommandResult(const qv::WordSPtr& name) const;
  bool hasCommandResult(const qv::Word& name) const;
};

}  // namespace qvas
