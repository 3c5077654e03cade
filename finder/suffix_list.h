#pragma once

// The public suffix list, read once per process: reading it costs more than searching a
// whole ordinary page. The newest of Debian's data file and the copy built into libpsl.

#include <libpsl.h>

namespace nuvra {

// Null only when neither can be had.
const psl_ctx_t* suffixList();

}  // namespace nuvra
