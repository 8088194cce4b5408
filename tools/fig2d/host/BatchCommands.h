// Regeneration of many documents at once: "fig2d regenerate DOC... --model MODEL --out-dir DIR".
#pragma once

#include "tools/fig2d/Commands.h"


namespace fig2d {

// Whether the arguments of "fig2d regenerate" ask for a batch (--model or --out-dir given).
bool IsBatchRegeneration(const Arguments& args);

// Regenerates each document in a process of its own, jobs at a time, each with its report
// beside its output; then a summary line per document and a total. Exit status 0 when every
// document of the shard was regenerated.
int RegenerateBatch(const Arguments& args, std::ostream& out, std::ostream& err);

} // namespace fig2d
