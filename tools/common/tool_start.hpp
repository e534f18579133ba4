#pragma once
// The start-up every tool's main calls first.

namespace tools_common {

// Floating-point set-up (support/fpenv.hpp), then what keeps a tool's ends
// honest where its files are concerned: a write beyond the file-size limit
// (ulimit -f) fails with EFBIG instead of killing the tool (SIGXFSZ is
// ignored), so the writer stops with its message and removes its temporary;
// and SIGTERM, SIGINT and SIGHUP remove the temporaries the tool has open
// before they end it (support/output_file.hpp). The tool's outputs are then
// as they were, and no temporary is left, unless SIGKILL ends it.
void start_tool();

} // namespace tools_common
