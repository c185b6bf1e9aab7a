#pragma once
/// \file
/// The reason text of a system error code, as fs's messages write it: the
/// one function of `base` (see `base/errno_text.h`), under fs's name.

#include "base/errno_text.h"

namespace fs {

using base::errno_text;

}  // namespace fs
