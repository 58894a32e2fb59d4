#pragma once
// An arithmetic expression typed by a user, held as a tree and its canonical text.
//
// setExpression cleans the text for its mode (JXAlgebricModeXY: a text in x and y;
// JXAlgebricModeT: a text in t, which reads as x), parses it and keeps the tree with its
// canonical text (printed back in t in mode 1). A failed parse logs "set err = <code>" and leaves
// the interpreter empty (no tree, null text); evaluating an empty interpreter gives 0.
//
// Archived under "JXAlgebricInterpreter": keyed "algebricString" (the canonical text) and
// "mode" (int32); sequential: the text, then the mode as "i". Reading re-parses the text with
// that mode. Used by one thread at a time.

#include "AlgebricNode.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/SequentialArchiver.h"

#include <QString>

#include <memory>

enum JXAlgebricMode : qint32 {
    JXAlgebricModeXY = 0,
    JXAlgebricModeT = 1,
};

class JXAlgebricInterpreter : public vorla::Archivable, public vorla::SequentialArchivable {
public:
    // Text "", no tree, mode 0.
    JXAlgebricInterpreter();
    ~JXAlgebricInterpreter() override;
    JXAlgebricInterpreter(const JXAlgebricInterpreter&) = delete;
    JXAlgebricInterpreter& operator=(const JXAlgebricInterpreter&) = delete;

    // False for a null text or a mode other than 0 and 1 (nothing changes), or when the text
    // does not parse (the mode is kept, the interpreter is empty).
    bool setExpression(const QString& text, qint32 mode);
    // The canonical text; "" after construction, null after a failed parse.
    QString expression() const { return m_algebricString; }
    QString algebricString() const { return m_algebricString; }
    qint32 mode() const { return m_mode; }
    bool hasTree() const { return m_tree != nullptr; }
    // The error code of the last setExpression (0 after a success or construction).
    int16_t lastError() const { return m_lastError; }

    float evalXYExpression(float x, float y) const;
    float evalTExpression(float t) const { return evalXYExpression(t, 0.0f); }

    QString archiveClassName() const override;
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    void encodeSequential(vorla::SequentialArchiver& archiver) const override;
    void decodeSequential(vorla::SequentialUnarchiver& unarchiver) override;
    static void registerArchiveClass();

private:
    void reset(AlgebricNode* tree);
    void restore(const QString& text, qint32 mode);

    QString m_algebricString = QLatin1String("");
    AlgebricNode* m_tree = nullptr;
    qint32 m_mode = JXAlgebricModeXY;
    int16_t m_lastError = 0;
};
