// Everything rk_testsupport offers, for test folders that wrap it.
#pragma once

#include "tests/support/files.h"
#include "tests/support/probe.h"
#include "tests/support/shell.h"
