// libFuzzer harness for the expression core and its interpreter: any text must parse or fail
// with an error code, never read outside the text or overflow the stack; every canonical text
// must read back to a tree that prints the same.

#include "AlgebricNode.h"
#include "JXAlgebricInterpreter.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Tree {
    AlgebricNode* root = algebric_node_new();
    ~Tree() { algebric_node_free(root); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const int length = size > 40000 ? 40000 : int(size);
    Tree tree;
    int16_t error = 0;
    algebric_parse(tree.root, text, length, &error);
    if (!error) {
        std::string printed;
        algebric_print(tree.root, printed);
        Tree reread;
        int16_t rereadError = 0;
        algebric_parse(reread.root, printed.data(), int(printed.size()), &rereadError);
        std::string again;
        algebric_print(reread.root, again);
        if (rereadError || again != printed) std::abort();
        int16_t e1 = 0, e2 = 0;
        (void)algebric_eval(tree.root, &e1, 0.5f, -2.0f);
        (void)algebric_eval(reread.root, &e2, 0.5f, -2.0f);
        if (e1 != e2) std::abort();
    }
    JXAlgebricInterpreter interpreter;
    const QString asText = QString::fromUtf8(text, qsizetype(size));
    interpreter.setExpression(asText, size > 0 && (data[0] & 1) ? JXAlgebricModeT : JXAlgebricModeXY);
    (void)interpreter.evalTExpression(1.5f);
    return 0;
}
