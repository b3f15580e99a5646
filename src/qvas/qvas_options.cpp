// Defaults of the qv-as command-line record.
#include "qvas_options.h"

namespace qvas {

Options::Options() : do_help(0), do_version(0), do_debug(0), do_verbose(0), do_tcom(0), arch("D6") {}

}  // namespace qvas
