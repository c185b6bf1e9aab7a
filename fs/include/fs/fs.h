#pragma once
/// \file
/// The file-system component: path texts, error reason texts, and files
/// opened for appending with a write buffer in front.

#include "fs/buffered_writer.h"
#include "fs/errno_text.h"
#include "fs/file.h"
#include "fs/path.h"
