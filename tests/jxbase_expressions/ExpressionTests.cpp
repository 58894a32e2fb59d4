// The expression core and its interpreter: parsing, evaluation, canonical printing, the
// interpreter's states and archives, and hostile texts.
#include "AlgebricNode.h"
#include "JXAlgebricInterpreter.h"
#include "NSString+JXX_TSubstitution.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/SequentialArchiver.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

struct TreeDeleter {
    // The core's own free function releases the nodes, rather than a plain delete.
    void operator()(AlgebricNode* node) const { algebric_node_free(node); }
};
using Tree = std::unique_ptr<AlgebricNode, TreeDeleter>;

// Parses bytes with the core; the tree is kept even on failure.
Tree parse(const std::string& text, int16_t* error) {
    // The root node is allocated first, and the core fills it in place while parsing.
    Tree tree(algebric_node_new());
    *error = 0;
    // The byte count is passed explicitly together with the data pointer.
    algebric_parse(tree.get(), text.data(), int(text.size()), error);
    return tree;
}

std::string print(const AlgebricNode* node) {
    std::string out;
    // The core writes its canonical text into the string passed in.
    algebric_print(node, out);
    return out;
}

bool sameBits(float a, float b) {
    // Comparing the bit patterns treats identical NaNs as equal and keeps +0 apart from −0, which
    // == cannot do.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// NaN serves as the sentinel because checkCase tests the expected values with isnan.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN(); // "not checked"

struct Case {
    const char* text;
    // Mode 1 reads the text in t, and mode 0 reads it in x and y.
    int mode;
    // The cases use 1 for unbalanced parentheses, 2 for refused characters or oversized input and
    // 3 for empty or incomplete text.
    int parseError;
    const char* printed; // canonical text (in t for mode 1); nullptr when parsing fails
    float atA;           // value at x = 2, y = 3 (t = 2)
    float atB;           // value at x = 0.5, y = -1 (t = 0.5)
    // The cases use 1 for a pole such as 1/0 or ln(0) and 2 for a domain fault such as ln(−1) or
    // sqrt(−1).
    int evalErrorAtA = 0;
};

void checkCase(const Case& c) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\" mode " << c.mode);
    JXAlgebricInterpreter interpreter;
    const bool ok = interpreter.setExpression(QString::fromUtf8(c.text), c.mode);
    EXPECT_EQ(interpreter.lastError(), c.parseError);
    EXPECT_EQ(ok, c.parseError == 0);
    // A failed set leaves a null expression and no tree, and evaluation answers 0.
    if (!ok) {
        EXPECT_TRUE(interpreter.expression().isNull());
        EXPECT_FALSE(interpreter.hasTree());
        EXPECT_EQ(interpreter.evalXYExpression(2, 3), 0.0f);
        return;
    }
    // expression() gives the canonical printed form, not the text as typed.
    EXPECT_EQ(interpreter.expression(), QString::fromUtf8(c.printed));
    const float a = c.mode == 1 ? interpreter.evalTExpression(2) : interpreter.evalXYExpression(2, 3);
    const float b = c.mode == 1 ? interpreter.evalTExpression(0.5f) : interpreter.evalXYExpression(0.5f, -1);
    if (!std::isnan(c.atA)) {
        EXPECT_FLOAT_EQ(a, c.atA);
    }
    if (!std::isnan(c.atB)) {
        EXPECT_FLOAT_EQ(b, c.atB);
    }
    // The evaluation error at A, read from the core on the cleaned text.
    const QString cleaned = c.mode == 1 ? cleanedXStringFromTString(QString::fromUtf8(c.text))
                                        : cleanedAlgebricString(QString::fromUtf8(c.text));
    // The evaluation error is read by reparsing the cleaned text with the core; in mode 1 t has
    // become x, so x = 2 stands for t = 2.
    int16_t error = 0;
    Tree tree = parse(cleaned.toStdString(), &error);
    ASSERT_EQ(error, 0);
    int16_t evalError = 0;
    // In mode 1 y is passed as 0, because the cleaned text uses only x.
    algebric_eval(tree.get(), &evalError, 2, c.mode == 1 ? 0 : 3);
    EXPECT_EQ(evalError, c.evalErrorAtA);
}

TEST(Expressions, EveryEdgeCaseOfTheLanguage) {
    const float s2 = float(std::sin(2.0));
    // The cases pin down several rules. 2^3^2 = 64 shows left association, (2^3)^2. x*−y is
    // refused while x*(−y) is accepted. 0−t prints as −t. 1.2.3 reads 1.2. (−8)^(1/3) is a domain
    // error while (−8)^3 is −512. Juxtaposed operands are not multiplied (each result is fixed
    // case by case: xy → y, 3x → 3, sin(x)2 → sin(2)).
    const Case cases[] = {
        {"", 0, 3, nullptr, 0, 0},
        {"()", 0, 0, "0", 0, 0},
        {".", 0, 0, "0", 0, 0},
        {"x", 0, 0, "x", 2, 0.5f},
        {"t", 0, 0, "x", 2, 0.5f},
        {"t", 1, 0, "t", 2, 0.5f},
        {"xy", 0, 0, "y", 3, -1},
        {"2*sin(t)+0.5", 1, 0, "2*sin(t)+0.5", 2 * s2 + 0.5f, 2 * float(std::sin(0.5)) + 0.5f},
        {"t-1", 1, 0, "t-1", 1, -0.5f},
        {"t-1", 0, 0, "x-1", 1, -0.5f},
        {"-t", 1, 0, "-t", -2, -0.5f},
        {"0-t", 1, 0, "-t", -2, -0.5f},
        {"x-y-1", 0, 0, "x-y-1", -2, 0.5f},
        {"x-(y-1)", 0, 0, "x-(y-1)", 0, 2.5f},
        {"x/(y*2)", 0, 0, "x/(y*2)", 2.0f / 6, -0.25f},
        {"(x+1)*(y)", 0, 0, "(x+1)*y", 9, -1.5f},
        {"x*-y", 0, 3, nullptr, 0, 0},
        {"2^-1", 0, 3, nullptr, 0, 0},
        {"x*(-y)", 0, 0, "x*(-y)", -6, 0.5f},
        {"-x*y", 0, 0, "-x*y", -6, 0.5f},
        {"-x-y", 0, 0, "-x-y", -5, 0.5f},
        {"ln(x)", 0, 0, "ln(x)", float(std::log(2.0)), float(std::log(0.5))},
        {"log(x)", 0, 0, "log(x)", float(std::log10(2.0)), float(std::log10(0.5))},
        {"exp(t)", 1, 0, "exp(t)", float(std::exp(2.0)), float(std::exp(0.5))},
        {"sqrt(t)", 1, 0, "sqrt(t)", std::sqrt(2.0f), std::sqrt(0.5f)},
        {"tanh(t)+atan(t)", 1, 0, "tanh(t)+atan(t)", float(std::tanh(2.0)) + float(std::atan(2.0)), kNone},
        {"2sin(x)", 0, 0, "sin(x)", s2, kNone},
        {"sin(x)2", 0, 0, "sin(2)", s2, s2},
        {"3x", 0, 0, "3", 3, 3},
        {"1/0", 0, 0, "1/0", 0, 0, 1},
        {"ln(0)", 0, 0, "ln(0)", 0, 0, 1},
        {"ln(-1)", 0, 0, "ln(-1)", 0, 0, 2},
        {"sqrt(-1)", 0, 0, "sqrt(-1)", 0, 0, 2},
        {"(-8)^(1/3)", 0, 0, "(-8)^(1/3)", 0, 0, 2},
        {"2^3^2", 0, 0, "2^3^2", 64, 64},
        {"(-x)*2", 0, 0, "(-x)*2", -4, -1},
        {"(-8)^3", 0, 0, "(-8)^3", -512, -512},
        {"sin(x", 0, 1, nullptr, 0, 0},
        {"sin", 0, 3, nullptr, 0, 0},
        {"u+1", 0, 2, nullptr, 0, 0},
        {"x,y", 0, 2, nullptr, 0, 0},
        {"|x|", 0, 2, nullptr, 0, 0},
        {"ax(1)", 0, 2, nullptr, 0, 0},
        {"co(1)", 0, 2, nullptr, 0, 0},
        {"1.25", 0, 0, "1.25", 1.25f, 1.25f},
        {"1.2.3", 0, 0, "1.2", 1.2f, 1.2f},
        {"SIN(T)", 1, 0, "sin(t)", s2, float(std::sin(0.5))},
        {" 2 * x\n", 0, 2, nullptr, 0, 0}, // a line break inside the text stays and is refused
        {"\t2 * x", 0, 0, "2*x", 4, 1},    // white space opening the text goes
    };
    for (const Case& c : cases) checkCase(c);
}

// Each case would lose or change the expression when printed and read back, read outside the
// text, or read a number wrongly.
TEST(Expressions, MendedFaults) {
    // These cases check that the canonical text keeps needed parentheses, for example 2^(3^2) =
    // 512 against the left-associative 64. It must also keep every digit, as in 1234567 and
    // 1.2345678, and write .5 as 0.5. Oversized numbers and exponent notation are refused with
    // code 2.
    const Case cases[] = {
        {"abs(x-3)", 0, 0, "abs(x-3)", 1, 2.5f},
        {"x+(-y)", 0, 0, "x+(-y)", -1, 1.5f},
        {"2^(3^2)", 0, 0, "2^(3^2)", 512, 512},
        {"x+(y+1)", 0, 0, "x+(y+1)", 6, 0.5f},
        {"x*(y/2)", 0, 0, "x*(y/2)", 3, -0.25f},
        {"1234567", 0, 0, "1234567", 1234567.0f, 1234567.0f},
        {"1.2345678", 0, 0, "1.2345678", 1.2345678f, 1.2345678f},
        {"0.0000001", 0, 0, "0.0000001", 1e-7f, 1e-7f},
        {".5", 0, 0, "0.5", 0.5f, 0.5f},
        {")x+1(", 0, 1, nullptr, 0, 0},
        {")(", 0, 1, nullptr, 0, 0},
        {"1234567890123456789012345678901234567890", 0, 2, nullptr, 0, 0},
        {"2^1e9", 0, 2, nullptr, 0, 0},
    };
    for (const Case& c : cases) checkCase(c);

    // A constant below the float range reads 0 without error.
    const std::string tiny = "0." + std::string(50, '0') + "1";
    // The text is 10^−51, below the smallest float, so it reads as 0 and prints as "0".
    checkCase({tiny.c_str(), 0, 0, "0", 0, 0});

    // A huge power exponent is tested for integrality without an integer conversion.
    int16_t error = 0;
    // The exponent 10^10 is beyond 32-bit integers; being even, it makes the result +infinity with
    // no error code.
    Tree power = parse("(-2)^10000000000", &error);
    ASSERT_EQ(error, 0);
    int16_t evalError = 0;
    EXPECT_TRUE(std::isinf(algebric_eval(power.get(), &evalError, 0, 0)));
    EXPECT_EQ(evalError, 0);

    // Trees are at most 1000 levels deep: the chain x+x+...+x of 1000 terms is accepted.
    auto chain = [](int terms) {
        // Each added "+x" adds one level to the tree, so 1000 terms reach the limit; at x = 1 the
        // chain sums to 1000.
        std::string s = "x";
        for (int k = 1; k < terms; ++k) s += "+x";
        return s;
    };
    Tree deep = parse(chain(1000), &error);
    EXPECT_EQ(error, 0);
    int16_t e2 = 0;
    EXPECT_EQ(algebric_eval(deep.get(), &e2, 1, 0), 1000.0f);
    EXPECT_EQ(print(deep.get()), chain(1000));
    // One more term passes the depth limit and is refused with code 2.
    parse(chain(1001), &error);
    EXPECT_EQ(error, 2);
}

TEST(Expressions, HostileTextsGiveAnErrorAndAnEmptyInterpreter) {
    vorla::test::LogCapture log;
    // The chain grows by 2 bytes while it fits, so it ends at exactly 32767 bytes and 16384 terms,
    // far past the 1000 terms accepted above.
    std::string chain = "x";
    while (chain.size() + 2 <= 32767) chain += "+x";
    const struct {
        const char* label;
        QString text;
        int error;
    } cases[] = {
        {"empty", QString(""), 3},
        {"spaces", QString("    "), 3},
        {"invalid UTF-8", QString::fromUtf8("x+\xff\xfe"), 2},
        {"NUL byte", QString("x+") + QChar(0) + QString("1"), 2},
        {"vertical bar", QString("|x"), 2},
        {"40 000 bytes", QString(40000, QLatin1Char('1')), 2},
        {"200 nested parentheses", QString(200, QLatin1Char('(')) + "x" + QString(200, QLatin1Char(')')), 2},
        {"unmatched closing", QString(")("), 1},
        {"32 767-byte chain", QString::fromStdString(chain), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        JXAlgebricInterpreter interpreter;
        // Every hostile text must fail and leave a null expression that evaluates to 0.
        EXPECT_FALSE(interpreter.setExpression(c.text, JXAlgebricModeXY));
        EXPECT_EQ(interpreter.lastError(), c.error);
        EXPECT_TRUE(interpreter.expression().isNull());
        EXPECT_EQ(interpreter.evalXYExpression(1, 1), 0.0f);
    }
    // Each failed set logs its code in the form "set err = N".
    EXPECT_TRUE(log.messages().contains(QStringLiteral("set err = 3")));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("set err = 2")));
}

// Random trees: printing, reading back and printing again gives the same text, and the tree read
// back evaluates bitwise equal to the original.
class TreeGenerator {
public:
    // A fixed seed makes the generated trees the same on every run.
    explicit TreeGenerator(unsigned seed) : m_random(seed) {}

    AlgebricNode* make(int depth) {
        AlgebricNode* node = algebric_node_new();
        // At depth 0 only leaves are chosen: x, y or a constant. Above it, kinds 3–8 give a binary
        // node, kind 9 a negation and kinds 10–12 a unary function.
        const int kind = depth <= 0 ? pick(0, 2) : pick(0, 12);
        switch (kind) {
        case 0: node->op = AlgebricOpX; break;
        case 1: node->op = AlgebricOpY; break;
        case 2: node->op = AlgebricOpConstant; node->constant = constant(); break;
        case 3: case 4: case 5: case 6: case 7: case 8:
            // The pick assumes the binary operators run contiguously from AlgebricOpSum to
            // AlgebricOpPower.
            node->op = int16_t(pick(AlgebricOpSum, AlgebricOpPower));
            node->left = make(depth - 1);
            node->right = make(depth - 1);
            break;
        case 9: // a negation
            // A difference with a fresh left node is the shape the parser gives a leading minus,
            // so it prints as "−…", as with 0−t.
            node->op = AlgebricOpDifference;
            node->left = algebric_node_new();
            node->right = make(depth - 1);
            break;
        default:
            // The pick assumes the unary functions run contiguously from AlgebricOpExp to
            // AlgebricOpTanh.
            node->op = int16_t(pick(AlgebricOpExp, AlgebricOpTanh));
            node->left = make(depth - 1);
            break;
        }
        return node;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    float constant() {
        // The constants mix whole numbers up to 100, two-decimal values, unit fractions and
        // magnitudes from 2^−40 up to 2^41. The last come from ldexp of a value in [1, 2) with an
        // exponent from −40 to 40, and they stress the precision of printed numbers.
        switch (pick(0, 3)) {
        case 0: return float(pick(0, 100));
        case 1: return float(pick(0, 10000)) / 100.0f;
        case 2: return std::uniform_real_distribution<float>(0.0f, 1.0f)(m_random);
        default: return std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(m_random), pick(-40, 40));
        }
    }
    std::mt19937 m_random;
};

TEST(Expressions, PrintParsePrintIsAFixedPointOverGeneratedTrees) {
    TreeGenerator generator(20261214);
    const float points[5][2] = {{0, 0}, {1, 2}, {-1.5f, 0.25f}, {3.75f, -2}, {100, 0.001f}};
    for (int n = 0; n < 3000; ++n) {
        // The depth cycles from 1 to 6 across the 3000 trees.
        Tree original(generator.make(1 + n % 6));
        const std::string first = print(original.get());
        SCOPED_TRACE(first);
        int16_t error = 0;
        Tree reread = parse(first, &error);
        ASSERT_EQ(error, 0);
        // The reparsed tree must print identically, so the canonical text is a fixed point.
        ASSERT_EQ(print(reread.get()), first);
        for (const auto& p : points) {
            int16_t e1 = 0, e2 = 0;
            const float v1 = algebric_eval(original.get(), &e1, p[0], p[1]);
            const float v2 = algebric_eval(reread.get(), &e2, p[0], p[1]);
            // The error codes must match as well as the bits of the value, at each of the five
            // points.
            ASSERT_EQ(e1, e2);
            ASSERT_TRUE(sameBits(v1, v2)) << v1 << " vs " << v2;
        }
    }
}

TEST(Expressions, CleaningKeepsFunctionNamesAndSwapsTheVariable) {
    // Cleaning lowercases function names, turns the variable t or T into x and drops blanks.
    EXPECT_EQ(cleanedXStringFromTString("Sqrt(T) + Tan(t)*tanh(t)"), "sqrt(x)+tan(x)*tanh(x)");
    EXPECT_EQ(tStringFromXString("exp(x)*x"), "exp(t)*t");
    // Blanks and tabs inside the text go too, so "2 x" becomes "2x".
    EXPECT_EQ(cleanedAlgebricString(" \t2 x"), "2x");
}

TEST(Interpreter, StatesFromEmptyToParsedToFailed) {
    vorla::test::LogCapture log;
    JXAlgebricInterpreter interpreter;
    // A fresh interpreter holds an empty but non-null text, which tells "never set" apart from
    // "failed" (null).
    EXPECT_EQ(interpreter.expression(), QString(""));
    EXPECT_FALSE(interpreter.expression().isNull());
    EXPECT_EQ(interpreter.evalTExpression(3), 0.0f);

    // A null text and the unknown mode 2 are both refused, and the mode stays 0.
    EXPECT_FALSE(interpreter.setExpression(QString(), 0));
    EXPECT_FALSE(interpreter.setExpression("x", 2));
    EXPECT_EQ(interpreter.mode(), 0);

    EXPECT_TRUE(interpreter.setExpression("2*t", JXAlgebricModeT));
    EXPECT_EQ(interpreter.expression(), "2*t");
    EXPECT_EQ(interpreter.evalTExpression(3), 6.0f);

    // A failed parse clears the text and the tree but keeps the last mode.
    EXPECT_FALSE(interpreter.setExpression("2*(t", JXAlgebricModeT));
    EXPECT_TRUE(interpreter.expression().isNull());
    EXPECT_EQ(interpreter.evalTExpression(3), 0.0f);
    EXPECT_EQ(interpreter.mode(), JXAlgebricModeT);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("set err = 1")));
}

TEST(Interpreter, ArchivesReparseTheCanonicalText) {
    auto interpreter = std::make_shared<JXAlgebricInterpreter>();
    // Nested abs and power operations make the canonical text depend on parentheses that the
    // archive must carry.
    ASSERT_TRUE(interpreter->setExpression("abs(t-1)*2^(t^2)", JXAlgebricModeT));

    // The list of allowed class names limits what the unarchiver will decode.
    auto keyed = std::dynamic_pointer_cast<JXAlgebricInterpreter>(vorla::KeyedUnarchiver::unarchivedObject(
        vorla::KeyedArchiver::archivedData(interpreter), {"JXAlgebricInterpreter"}));
    auto sequential = std::dynamic_pointer_cast<JXAlgebricInterpreter>(vorla::SequentialUnarchiver::unarchivedObject(
        vorla::SequentialArchiver::archivedData(interpreter), {"JXAlgebricInterpreter"}));
    // Both archive formats must rebuild an equal text, mode and value.
    for (const auto& copy : {keyed, sequential}) {
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->expression(), interpreter->expression());
        EXPECT_EQ(copy->mode(), JXAlgebricModeT);
        EXPECT_EQ(copy->evalTExpression(1.5f), interpreter->evalTExpression(1.5f));
    }

    // An empty interpreter reads back empty; a failed one reads back without a text.
    auto empty = std::make_shared<JXAlgebricInterpreter>();
    auto emptyCopy = std::dynamic_pointer_cast<JXAlgebricInterpreter>(vorla::SequentialUnarchiver::unarchivedObject(
        vorla::SequentialArchiver::archivedData(empty), {"JXAlgebricInterpreter"}));
    EXPECT_EQ(emptyCopy->expression(), QString(""));
    auto failed = std::make_shared<JXAlgebricInterpreter>();
    // The text "(" fails, so the archived interpreter holds no text.
    failed->setExpression("(", 0);
    auto failedCopy = std::dynamic_pointer_cast<JXAlgebricInterpreter>(vorla::KeyedUnarchiver::unarchivedObject(
        vorla::KeyedArchiver::archivedData(failed), {"JXAlgebricInterpreter"}));
    EXPECT_TRUE(failedCopy->expression().isNull());
    EXPECT_FALSE(failedCopy->hasTree());
}

} // namespace
