/*
 * Compiles fragment shaders, links each one with a single shared full-screen vertex shader, and
 * caches the programs by their exact source text. Failures are cached too, with their logs. Every
 * entry point that touches the cache holds one mutex, which also guards the vertex shader and the
 * compile counter. The GL calls need a current context, and programWithAnyContext makes the
 * display's root context current when the thread has none. Linked programs get their samplers and
 * their pass uniform block bound to fixed slots.
 */
#include "platform/image/ProgramCache.h"

#include "platform/image/GLContext.h"
#include "platform/image/GLDisplay.h"

#include <EGL/egl.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <vector>

namespace vorla::engine {

namespace {

// Draws one triangle that covers the viewport, with no vertex buffers. Ids 0, 1 and 2 give (0,0),
// (2,0) and (0,2), which map to the clip points (-1,-1), (3,-1) and (-1,3).
const char* kVertexShader = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

QString shaderLog(GLuint shader) {
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    // At least two zero-filled bytes, so the text is terminated even when the log is empty.
    std::vector<char> buf(size_t(std::max(len, 1)) + 1, 0);
    glGetShaderInfoLog(shader, GLsizei(buf.size()), nullptr, buf.data());
    return QString::fromUtf8(buf.data()).trimmed();
}

QString programLog(GLuint program) {
    GLint len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> buf(size_t(std::max(len, 1)) + 1, 0);
    glGetProgramInfoLog(program, GLsizei(buf.size()), nullptr, buf.data());
    return QString::fromUtf8(buf.data()).trimmed();
}

// VORLA_DUMP_GLSL=<folder>: every fragment shader compiled is written there as it is compiled
// (program-<n>.frag, n counting from 1), to read what the engine generates for a render. Read once.
void dumpShader(quint64 number, const QByteArray& source) {
    static const QString folder = QString::fromLocal8Bit(qgetenv("VORLA_DUMP_GLSL"));
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/program-%1.frag").arg(number));
    if (file.open(QIODevice::WriteOnly)) file.write(source);
}

} // namespace

ProgramCache& ProgramCache::shared() {
    static ProgramCache* cache = new ProgramCache; // programs live as long as the share group
    return *cache;
}

int ProgramCache::size() const {
    std::lock_guard lock(m_mutex);
    return int(m_programs.size());
}

GLuint ProgramCache::program(const QByteArray& source, QString* log) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_programs.constFind(source); it != m_programs.constEnd()) return it.value();
    // A source that failed before is not compiled again; the log stored with it is handed back.
    if (auto it = m_failures.constFind(source); it != m_failures.constEnd()) {
        if (log) *log = it.value();
        return 0;
    }
    return link(source, log, true);
}

// Always compiles anew and leaves the program out of the cache, so the cache never hands it out
// again.
GLuint ProgramCache::ownProgram(const QByteArray& source, QString* log) {
    std::lock_guard lock(m_mutex);
    return link(source, log, false);
}

GLuint ProgramCache::programWithAnyContext(const QByteArray& source, QString* log) {
    GLDisplay::releaseThreadStateBeforeThreadEnds();
    // A thread that already has a current context uses it as it is.
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) return program(source, log);
    GLDisplay* display = GLDisplay::instance();
    if (!display) {
        if (log) *log = QStringLiteral("no OpenGL display");
        return 0;
    }
    // The root mutex keeps other threads off the root context while it is current here. glFlush
    // submits the compile and link before the context is released, so that other contexts can use
    // the program.
    std::lock_guard rootLock(display->rootMutex());
    if (!display->makeCurrent(display->rootContext())) {
        if (log) *log = QStringLiteral("cannot make the root context current");
        return 0;
    }
    const GLuint p = program(source, log);
    glFlush();
    display->releaseCurrent();
    return p;
}

GLuint ProgramCache::link(const QByteArray& source, QString* log, bool keep) {
    GLContext::drainErrors();
    // Compiled once, on the first link, and attached to every program after that.
    if (!m_vertexShader) {
        m_vertexShader = glCreateShader(GL_VERTEX_SHADER);
        glShaderSource(m_vertexShader, 1, &kVertexShader, nullptr);
        glCompileShader(m_vertexShader);
    }
    // Counts every compile made through link, including those of ownProgram, so the dump file
    // numbers follow compile order.
    dumpShader(++m_compiles, source);
    const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    const char* text = source.constData();
    const GLint length = GLint(source.size());
    glShaderSource(fs, 1, &text, &length);
    glCompileShader(fs);
    GLint ok = 0;
    glGetShaderiv(fs, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        const QString message = shaderLog(fs);
        glDeleteShader(fs);
        if (keep) m_failures.insert(source, message);
        if (log) *log = message;
        GLContext::drainErrors();
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, m_vertexShader);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // After linking, the fragment shader object is no longer needed; detaching and deleting it
    // leaves the linked program intact.
    glDetachShader(program, fs);
    glDeleteShader(fs);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        const QString message = programLog(program);
        glDeleteProgram(program);
        if (keep) m_failures.insert(source, message);
        if (log) *log = message;
        GLContext::drainErrors();
        return 0;
    }
    // glUniform1i needs the program in use. Each vorla_texN sampler that the shader declares is
    // set to texture unit N, for N from 0 to 31.
    glUseProgram(program);
    for (int unit = 0; unit < 32; ++unit) {
        const QByteArray name = "vorla_tex" + QByteArray::number(unit);
        const GLint loc = glGetUniformLocation(program, name.constData());
        if (loc >= 0) glUniform1i(loc, unit);
    }
    const GLuint block = glGetUniformBlockIndex(program, "VorlaPass");
    // The VorlaPass block, when the shader declares it, reads from uniform buffer binding 0.
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, 0);
    glUseProgram(0);
    GLContext::drainErrors();
    if (keep) m_programs.insert(source, program);
    return program;
}

} // namespace vorla::engine
