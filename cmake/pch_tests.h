// Precompiled for every test suite: the common header, GoogleTest and the Qt file classes the
// suites' fixtures use.
#pragma once
#ifdef __cplusplus
#include "pch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>
#endif
