#pragma once
// The OpenGL entry points of the engine: the core profile's functions, exported by the GL dispatch
// library the engine links (libOpenGL), declared by the Khronos core header.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
