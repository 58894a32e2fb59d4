/*
 * Owns one parsed tree and the canonical text it prints to. setExpression cleans and parses the
 * input and keeps a tree only when parsing succeeds. In T mode the text is converted to x before
 * parsing and back to t for storage. Archives hold just the text and the mode, so decoding
 * re-parses through restore and rebuilds the tree.
 */
#include "JXAlgebricInterpreter.h"

#include "NSString+JXX_TSubstitution.h"

#include "JXDebug.h"

#include "platform/core/KeyedUnarchiver.h"

#include <mutex>

namespace {

const QString kStringKey = QStringLiteral("algebricString");
const QString kModeKey = QStringLiteral("mode");

[[maybe_unused]] const bool registeredAlgebricInterpreter = (JXAlgebricInterpreter::registerArchiveClass(), true);

} // namespace

JXAlgebricInterpreter::JXAlgebricInterpreter() = default;

JXAlgebricInterpreter::~JXAlgebricInterpreter() {
    algebric_node_free(m_tree);
}

// The interpreter owns m_tree alone, so the old tree is freed before the pointer is replaced.
void JXAlgebricInterpreter::reset(AlgebricNode* tree) {
    algebric_node_free(m_tree);
    m_tree = tree;
}

bool JXAlgebricInterpreter::setExpression(const QString& text, qint32 mode) {
    // Null text or an unknown mode is refused before anything changes, so the previous expression
    // survives.
    if (text.isNull() || (mode != JXAlgebricModeXY && mode != JXAlgebricModeT)) return false;
    m_mode = mode;
    const QString cleaned = mode == JXAlgebricModeT ? cleanedXStringFromTString(text) : cleanedAlgebricString(text);
    const QByteArray bytes = cleaned.toUtf8();
    // The old expression is dropped before parsing. A failed parse therefore leaves the
    // interpreter empty, with the code in m_lastError.
    m_algebricString = QString();
    reset(nullptr);

    AlgebricNode* tree = algebric_node_new();
    int16_t error = 0;
    // Lengths beyond the parser's limit are refused by the parser itself (error 2).
    const int length = bytes.size() > algebricMaximumLength ? algebricMaximumLength + 1 : int(bytes.size());
    algebric_parse(tree, bytes.constData(), length, &error);
    m_lastError = error;
    if (error) {
        // The parser leaves a partly built tree to the caller on failure, so it is released here.
        algebric_node_free(tree);
        JXLogWarning("set err = {}", int(error));
        return false;
    }
    std::string printed;
    algebric_print(tree, printed);
    const QString canonical = QString::fromUtf8(printed.data(), qsizetype(printed.size()));
    // Storing the printed form, not the input, means a later re-parse of the stored text rebuilds
    // an equivalent tree.
    m_algebricString = mode == JXAlgebricModeT ? tStringFromXString(canonical) : canonical;
    // The earlier reset(nullptr) already freed the old tree, so the new one is assigned directly.
    m_tree = tree;
    return true;
}

float JXAlgebricInterpreter::evalXYExpression(float x, float y) const {
    // No tree and an evaluation error both give 0, so callers cannot tell them from a true zero.
    if (!m_tree) return 0.0f;
    int16_t error = 0;
    const float value = algebric_eval(m_tree, &error, x, y);
    return error ? 0.0f : value;
}

void JXAlgebricInterpreter::restore(const QString& text, qint32 mode) {
    // The text is re-parsed; an interpreter archived empty ("" or without a text) reads empty.
    m_mode = mode;
    reset(nullptr);
    // For a non-empty text, setExpression then overwrites this string with the canonical one, or
    // leaves it empty when parsing fails.
    m_algebricString = text.isNull() ? QString() : QLatin1String("");
    if (!text.isEmpty()) setExpression(text, mode);
}

QString JXAlgebricInterpreter::archiveClassName() const {
    return QStringLiteral("JXAlgebricInterpreter");
}

void JXAlgebricInterpreter::encode(vorla::KeyedArchiver& archiver) const {
    // A null string writes no text key at all; only the mode is stored.
    if (!m_algebricString.isNull()) archiver.encodeString(m_algebricString, kStringKey);
    archiver.encodeInt32(m_mode, kModeKey);
}

void JXAlgebricInterpreter::decode(vorla::KeyedUnarchiver& unarchiver) {
    const qint32 mode = unarchiver.decodeInt32(kModeKey);
    const QString text = unarchiver.decodeString(kStringKey);
    restore(text, mode);
}

void JXAlgebricInterpreter::encodeSequential(vorla::SequentialArchiver& archiver) const {
    archiver.encodeText(m_algebricString);
    archiver.encodeInt32(m_mode);
}

void JXAlgebricInterpreter::decodeSequential(vorla::SequentialUnarchiver& unarchiver) {
    const QString text = unarchiver.decodeText();
    // The text is read before the mode, matching the order encodeSequential writes them.
    const qint32 mode = unarchiver.decodeInt32();
    restore(text, mode);
}

void JXAlgebricInterpreter::registerArchiveClass() {
    static std::once_flag once;
    // call_once registers the factory a single time, even when registerArchiveClass is reached
    // from several threads or callers.
    std::call_once(once, [] {
        vorla::KeyedUnarchiver::registerClass(QStringLiteral("JXAlgebricInterpreter"),
                                              [] { return std::make_shared<JXAlgebricInterpreter>(); });
    });
}
