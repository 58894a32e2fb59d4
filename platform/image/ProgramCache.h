#pragma once
// The process-wide cache of linked GL programs, keyed by the text of their fragment shader
// (engine-internal). Programs live in the share group of every engine context, so a program
// compiled for one context serves all of them, and a one-off render compiles nothing that any
// earlier render compiled.
//
// Every program has the engine's full-screen vertex shader; its texture uniforms vorla_tex<i> are
// bound to unit i and its uniform block "VorlaPass" to binding 0 once, at link time (program state
// that never changes afterwards, so contexts on different threads may use a program at once).
//
// VORLA_DUMP_GLSL=<folder> writes every fragment shader to that folder as it is compiled
// (program-<n>.frag), to read what the engine generates for a render.

#include "platform/image/GLFunctions.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <mutex>

namespace vorla::engine {

class ProgramCache {
public:
    static ProgramCache& shared();

    // The program for a fragment shader; needs a current engine context. 0 and *log set when the
    // text does not compile (failures are remembered and not compiled again).
    GLuint program(const QByteArray& fragmentSource, QString* log = nullptr);

    // Compiles with the root context when no engine context is current on this thread.
    GLuint programWithAnyContext(const QByteArray& fragmentSource, QString* log = nullptr);

    // A program of the caller's own, not kept in the cache (for a shader that serves one render
    // only); needs a current engine context, and the caller deletes it. 0 and *log set on failure.
    GLuint ownProgram(const QByteArray& fragmentSource, QString* log = nullptr);

    // How many fragment shaders have been compiled in this process (for tests).
    quint64 compileCount() const { return m_compiles.load(); }
    int size() const;

private:
    GLuint link(const QByteArray& fragmentSource, QString* log, bool keep);

    mutable std::mutex m_mutex;
    QHash<QByteArray, GLuint> m_programs;
    QHash<QByteArray, QString> m_failures;
    GLuint m_vertexShader = 0;
    std::atomic<quint64> m_compiles{0};
};

} // namespace vorla::engine
