/*
 * Parses infix expressions over x and y into a binary tree of AlgebricNode, evaluates the tree in
 * float, and prints it back as text the parser reads again; it also copies and frees trees.
 * algebric_parse checks length, nesting and balance, then parseRange splits each range at its
 * loosest operator at the lowest parenthesis depth and recurses on the operand sub-ranges.
 * Function names come from algebric_match_function and numbers from algebric_parse_number. Freeing
 * and copying walk both children recursively. Failures go to an int16_t out-value that is written
 * only on failure: 1 for parenthesis and zero-argument cases, 2 for limits, unknown characters and
 * domain errors, and 3 for empty operands.
 */
#include "AlgebricNode.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Precedence levels of a split candidate; a lower level binds more loosely.
enum Level : int {
    // Higher numbers bind tighter. LevelNumber and LevelNothing mark a range where no operator has
    // been found yet.
    LevelSum = 1,
    LevelProduct = 2,
    LevelPower = 3,
    LevelFunction = 4,
    LevelNumber = 5,
    LevelNothing = 6,
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Out-of-range positions read as NUL, which lets callers look ahead without their own bounds
// checks.
char letterAt(const char* text, int length, int position) {
    return position >= 0 && position < length ? text[position] : '\0';
}

// The node is stored in the parent's slot before it is parsed into, so even a failed parse leaves
// a tree that algebric_node_free can release.
AlgebricNode* newChild(AlgebricNode*& slot) {
    slot = algebric_node_new();
    return slot;
}

// One pass over [text, text + length): finds the loosest operator at the lowest parenthesis
// depth, makes the node for it and parses the operands as sub-ranges of the same text.
void parseRange(AlgebricNode* node, const char* text, int length, int16_t* error, int treeDepth) {
    if (length <= 0) {
        *error = 3;
        return;
    }
    // treeDepth counts nodes on the current path, which bounds recursion separately from
    // parenthesis nesting. A chain like 1+1+1+... grows one level per operator because each split
    // recurses into its left part.
    if (treeDepth > algebricMaximumTreeDepth) {
        *error = 2;
        return;
    }

    int depth = 0;
    int level = LevelNothing;
    int position = 0;
    // candidateDepth is the parenthesis depth of the current split candidate; any operator at a
    // shallower depth replaces it, whatever its level.
    int candidateDepth = 128;
    int16_t op = AlgebricOpConstant;
    int nameLength = 0;
    bool unary = false;
    int numberStart = 0;
    // The variable a range without operators or numbers stands for, for example x for "((x))".
    int16_t leaf = AlgebricOpConstant;

    // Records a new split candidate at the current depth. The level tests before each call decide
    // which operator wins.
    auto takeOver = [&](int newLevel, int at, int16_t newOp, bool negation) {
        level = newLevel;
        position = at;
        candidateDepth = depth;
        op = newOp;
        unary = negation;
    };

    for (int i = 0; i < length;) {
        const char c = text[i];
        // Numbers never set candidateDepth, so any later operator at any depth replaces them.
        if (isDigit(c)) {
            if (level == LevelNothing) {
                level = LevelNumber;
                numberStart = i;
            }
            ++i;
            continue;
        }
        if (c >= 'a' && c <= 't') {
            int skip = 1;
            const int16_t function = algebric_match_function(text, length, i, &skip);
            // A function only replaces a number, nothing yet, or an earlier function at the same
            // depth. "2*sin(x)" stays a product, "sin(x)*2" becomes one, and in "sin(cos(x))" the
            // deeper cos never wins.
            if (function != AlgebricOpNotAFunction) {
                if (depth < candidateDepth || (depth == candidateDepth && level >= LevelFunction)) {
                    takeOver(LevelFunction, i, function, false);
                    nameLength = skip;
                }
                // The whole name is skipped so its letters are not read again as variables.
                i += skip;
                continue;
            }
            if (c == 'n' || c == 't') {
                if (level == LevelNothing) leaf = AlgebricOpX;
            } else if (c == 'p' || c == 'r') {
                if (level == LevelNothing) leaf = AlgebricOpY;
            } else {
                *error = 2;
                return;
            }
            ++i;
            continue;
        }
        switch (c) {
        case 'x':
            if (level == LevelNothing) leaf = AlgebricOpX;
            break;
        case 'y':
            if (level == LevelNothing) leaf = AlgebricOpY;
            break;
        case '(':
            ++depth;
            break;
        case ')':
            // A ")" before its "(" would move the operand ranges outside the text.
            if (--depth < 0) {
                *error = 1;
                return;
            }
            break;
        case '.':
            // A point followed by a digit starts a fraction (".5" is 0.5); a lone point is skipped.
            if (level == LevelNothing && isDigit(letterAt(text, length, i + 1))) {
                level = LevelNumber;
                numberStart = i;
            }
            break;
        case '^':
            // "^" replaces an equal-depth candidate that is a power or binds tighter, so the last
            // "^" wins: 2^3^2 splits before the final 2 and reads as (2^3)^2.
            if (depth < candidateDepth || (depth == candidateDepth && level >= LevelPower))
                takeOver(LevelPower, i, AlgebricOpPower, false);
            break;
        case '*':
        case '/':
            // Likewise the last "*" or "/" at the lowest depth wins, so 8/4/2 splits into "8/4"
            // and "2" and reads as (8/4)/2. A "*" after a "^" still wins, because power binds
            // tighter.
            if (depth < candidateDepth || (depth == candidateDepth && level >= LevelProduct))
                takeOver(LevelProduct, i, c == '*' ? AlgebricOpProduct : AlgebricOpQuotient, false);
            break;
        case '+':
            // "+" replaces any candidate at its depth or deeper, whatever its level, so sums bind
            // loosest and the last one splits: 1+2+3 is (1+2)+3.
            if (depth <= candidateDepth) takeOver(LevelSum, i, AlgebricOpSum, false);
            break;
        case '-':
            // A leading minus is a negation only when nothing precedes it. A later operator at
            // depth 0 still replaces it, so -1+2 splits at the "+" into "-1" and "2".
            if (i == 0) {
                if (level == LevelNothing) takeOver(LevelSum, i, AlgebricOpDifference, true);
            } else if (text[i - 1] == '(') {
                if (depth <= candidateDepth && level > LevelSum)
                    takeOver(LevelSum, i, AlgebricOpDifference, true);
            } else if (depth <= candidateDepth) {
                // A binary minus follows the same rule as "+", so x-y-1 reads as (x-y)-1.
                takeOver(LevelSum, i, AlgebricOpDifference, false);
            }
            break;
        default:
            *error = 2;
            return;
        }
        ++i;
    }

    if (depth != 0) {
        *error = 1;
        return;
    }
    // No operator and no number: the node becomes the variable that was seen, or keeps the
    // constant op when none was seen.
    if (level == LevelNothing) {
        node->op = leaf;
        return;
    }
    const int trim = candidateDepth; // the parentheses that enclose the split operator
    if (unary) {
        node->op = AlgebricOpDifference;
        node->left = algebric_node_new();
        // For "(-x)" (position 1, trim 1) the operand is the one character at text+2, which is x;
        // trim cuts off the closing parenthesis.
        const int rightLength = length - position - 1 - trim;
        if (rightLength <= 0) {
            *error = 3;
            return;
        }
        parseRange(newChild(node->right), text + position + 1, rightLength, error, treeDepth + 1);
        return;
    }
    if (level == LevelNumber) {
        node->op = AlgebricOpConstant;
        // parse_number starts at the first digit or point, so "(2)" reads 2 without trimming the
        // parentheses.
        node->constant = algebric_parse_number(text, length, numberStart, error);
        return;
    }
    node->op = op;
    if (level == LevelFunction) {
        // The argument runs from after the name to the end minus trim. "sin(x)" gives "(x)", whose
        // parentheses the child parse handles, and "(sin(x))" with trim 1 gives "(x)" as well.
        const int start = position + nameLength;
        const int childLength = length - start - trim;
        if (childLength <= 0) {
            *error = 3;
            return;
        }
        parseRange(newChild(node->left), text + start, childLength, error, treeDepth + 1);
        return;
    }
    // The left operand loses trim characters at its start and the right operand loses them at its
    // end. For example, "(1+2)" splits at position 2 into "1" and "2".
    const int leftLength = position - trim;
    if (leftLength <= 0) {
        *error = 3;
        return;
    }
    parseRange(newChild(node->left), text + trim, leftLength, error, treeDepth + 1);
    const int rightLength = length - position - 1 - trim;
    if (rightLength <= 0) {
        *error = 3;
        return;
    }
    parseRange(newChild(node->right), text + position + 1, rightLength, error, treeDepth + 1);
}

bool isSumOrDifference(const AlgebricNode* n) {
    return n && (n->op == AlgebricOpSum || n->op == AlgebricOpDifference);
}
bool isProductOrQuotient(const AlgebricNode* n) {
    return n && (n->op == AlgebricOpProduct || n->op == AlgebricOpQuotient);
}
// Only +0 counts as zero; -0 prints as "(-0)" and is never dropped.
bool isZeroConstant(const AlgebricNode* n) {
    return n && n->op == AlgebricOpConstant && n->constant == 0.0f && !std::signbit(n->constant);
}

void printOperand(const AlgebricNode* n, std::string& out, bool parenthesised) {
    if (parenthesised) out += '(';
    algebric_print(n, out);
    if (parenthesised) out += ')';
}

void printConstant(float value, std::string& out) {
    char buffer[64];
    const bool negative = std::signbit(value);
    // Fixed notation, shortest digits that read back to the same float: the parser has no
    // exponent notation.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, negative ? -value : value,
                                      std::chars_format::fixed);
    // Shortest round-trip digits make 0.1f print as 0.1 rather than 0.100000001. If to_chars
    // fails, the digits stay empty.
    const std::string digits(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (negative)
        out += "(-" + digits + ")"; // the parser reads no negative numbers, only negations
    else
        out += digits;
}

// Each name maps back to the same op in algebric_match_function, with a skip equal to its length,
// so printed text parses again.
const char* functionName(int16_t op) {
    switch (op) {
    case AlgebricOpExp: return "exp";
    case AlgebricOpLn: return "ln";
    case AlgebricOpLog: return "log";
    case AlgebricOpSqrt: return "sqrt";
    case AlgebricOpAbs: return "abs";
    case AlgebricOpSin: return "sin";
    case AlgebricOpCos: return "cos";
    case AlgebricOpTan: return "tan";
    case AlgebricOpAsin: return "asin";
    case AlgebricOpAcos: return "acos";
    case AlgebricOpAtan: return "atan";
    case AlgebricOpSinh: return "sinh";
    case AlgebricOpCosh: return "cosh";
    case AlgebricOpTanh: return "tanh";
    default: return nullptr;
    }
}

} // namespace

AlgebricNode* algebric_node_new() {
    return new AlgebricNode();
}

// Post-order: children are freed before their parent, and null is ignored, so partly built trees
// free too.
void algebric_node_free(AlgebricNode* node) {
    if (!node) return;
    algebric_node_free(node->left);
    algebric_node_free(node->right);
    delete node;
}

AlgebricNode* algebric_node_copy(const AlgebricNode* node) {
    if (!node) return nullptr;
    // The member-wise copy shares the child pointers only until the deep copies below replace
    // them.
    AlgebricNode* copy = new AlgebricNode(*node);
    copy->left = algebric_node_copy(node->left);
    copy->right = algebric_node_copy(node->right);
    return copy;
}

void algebric_parse(AlgebricNode* node, const char* text, int length, int16_t* error) {
    // Without a node or an error slot nothing is parsed and nothing is reported.
    if (!node || !error) return;
    if (!text || length <= 0) {
        *error = 3;
        return;
    }
    if (length > algebricMaximumLength) {
        *error = 2;
        return;
    }
    // A first pass bounds parenthesis nesting before any recursion and stops at the first ")" that
    // closes nothing. An unclosed "(" is left for parseRange's final balance check.
    int depth = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '(' && ++depth > algebricMaximumNesting) {
            *error = 2;
            return;
        }
        if (text[i] == ')' && --depth < 0) {
            *error = 1;
            return;
        }
    }
    // The top range counts as tree depth 1.
    parseRange(node, text, length, error, 1);
}

// Decides from the first letters only, looking ahead through letterAt so reads past the end see
// NUL. skip reports how many letters the name takes.
int16_t algebric_match_function(const char* text, int length, int position, int* skip) {
    const char a = letterAt(text, length, position);
    const char b = letterAt(text, length, position + 1);
    const char c = letterAt(text, length, position + 2);
    const char d = letterAt(text, length, position + 3);
    auto answer = [skip](int16_t op, int letters) {
        if (skip) *skip = letters;
        return op;
    };
    switch (a) {
    case 'a':
        if (b == 'b') return answer(AlgebricOpAbs, 3);
        if (b == 'c') return answer(AlgebricOpAcos, 4);
        if (b == 's') return answer(AlgebricOpAsin, 4);
        if (b == 't') return answer(AlgebricOpAtan, 4);
        break;
    case 'c':
        if (b == 'o' && c == 's') return d == 'h' ? answer(AlgebricOpCosh, 4) : answer(AlgebricOpCos, 3);
        // cosh also has the short form "ch"; sinh and tanh likewise accept "sh" and "th".
        if (b == 'h') return answer(AlgebricOpCosh, 2);
        break;
    case 'e':
        if (b == 'x' && c == 'p') return answer(AlgebricOpExp, 3);
        break;
    case 'l':
        if (b == 'o' && c == 'g') return answer(AlgebricOpLog, 3);
        if (b == 'n') return answer(AlgebricOpLn, 2);
        break;
    case 's':
        if (b == 'q') return answer(AlgebricOpSqrt, 4);
        if (b == 'h') return answer(AlgebricOpSinh, 2);
        // An "s" not followed by "q" or "h" reads as sin, or as sinh when the fourth letter is
        // "h".
        return d == 'h' ? answer(AlgebricOpSinh, 4) : answer(AlgebricOpSin, 3);
    case 't':
        if (b == 'a' && c == 'n') return d == 'h' ? answer(AlgebricOpTanh, 4) : answer(AlgebricOpTan, 3);
        if (b == 'h') return answer(AlgebricOpTanh, 2);
        break;
    default:
        break;
    }
    // With no function, skip is 0 and the caller handles the letter on its own.
    if (skip) *skip = 0;
    return AlgebricOpNotAFunction;
}

float algebric_parse_number(const char* text, int length, int position, int16_t* error) {
    // Out-of-range positions give 0 without an error.
    if (!text || position < 0 || position >= length) return 0.0f;
    int i = position;
    // A leading "-" is accepted here, though parseRange never starts a number at one.
    const bool negative = text[i] == '-';
    if (negative) ++i;
    const int start = i;
    while (i < length && isDigit(text[i])) ++i;
    const int integerEnd = i;
    // The fraction is taken only when a digit follows the point, so "3." reads as 3.
    if (i + 1 < length && text[i] == '.' && isDigit(text[i + 1])) {
        ++i;
        while (i < length && isDigit(text[i])) ++i;
    }
    if (i == start) return 0.0f;
    std::string run;
    if (text[start] == '.') run = "0";
    run.append(text + start, size_t(i - start));
    float value = 0.0f;
    const auto result = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
    // from_chars reports out of range both for values too large and too small. A nonzero whole
    // part means too large (error 2). Otherwise the value underflowed and reads as 0, as for a
    // point followed by fifty zeros and a 1.
    if (result.ec == std::errc::result_out_of_range) {
        bool wholePartNonZero = false;
        for (int k = start; k < integerEnd; ++k) wholePartNonZero = wholePartNonZero || text[k] != '0';
        if (wholePartNonZero) {
            if (error) *error = 2; // beyond the float range
            return 0.0f;
        }
        value = 0.0f; // below the float range
    } else if (result.ec != std::errc()) {
        value = 0.0f;
    }
    return negative ? -value : value;
}

float algebric_eval(const AlgebricNode* node, int16_t* error, float x, float y) {
    if (!node) return 0.0f;
    switch (node->op) {
    case AlgebricOpY: return y;
    case AlgebricOpX: return x;
    case AlgebricOpConstant: return node->constant;
    default: break;
    }
    // Children report into a local code so this node controls the order: the right child is
    // skipped once the left has failed, and the caller's slot is written only on failure.
    int16_t local = 0;
    const float u = algebric_eval(node->left, &local, x, y);
    const float v = node->right && !local ? algebric_eval(node->right, &local, x, y) : 0.0f;
    auto fail = [&](int16_t code) {
        if (error) *error = code;
        return 0.0f;
    };
    if (local) return fail(local);
    switch (node->op) {
    case AlgebricOpSum: return u + v;
    case AlgebricOpDifference: return u - v;
    case AlgebricOpProduct: return u * v;
    case AlgebricOpQuotient:
        if (v == 0.0f) return fail(1);
        return u / v;
    case AlgebricOpPower:
        // Integrality is tested in double: a float exponent may lie far outside any integer type.
        if (std::trunc(double(v)) == double(v) || !(u < 0.0f)) return float(std::pow(double(u), double(v)));
        // A negative base with a fractional exponent has no real result: (-8)^0.5 fails with 2,
        // while (-2)^3 gives -8.
        return fail(2);
    case AlgebricOpExp: return float(std::exp(double(u)));
    case AlgebricOpLn:
    case AlgebricOpLog:
        if (u == 0.0f) return fail(1);
        if (u < 0.0f) return fail(2);
        return float(node->op == AlgebricOpLn ? std::log(double(u)) : std::log10(double(u)));
    case AlgebricOpSqrt:
        if (u < 0.0f) return fail(2);
        return std::sqrt(u);
    case AlgebricOpAbs: return std::fabs(u);
    case AlgebricOpSin: return float(std::sin(double(u)));
    case AlgebricOpCos: return float(std::cos(double(u)));
    case AlgebricOpTan: return float(std::tan(double(u)));
    case AlgebricOpAsin: return float(std::asin(double(u)));
    case AlgebricOpAcos: return float(std::acos(double(u)));
    case AlgebricOpAtan: return float(std::atan(double(u)));
    case AlgebricOpSinh: return float(std::sinh(double(u)));
    case AlgebricOpCosh: return float(std::cosh(double(u)));
    case AlgebricOpTanh: return float(std::tanh(double(u)));
    default: return 0.0f;
    }
}

void algebric_print(const AlgebricNode* node, std::string& out) {
    if (!node) {
        // A missing operand prints as 0 so the text stays well formed.
        out += '0';
        return;
    }
    const AlgebricNode* l = node->left;
    const AlgebricNode* r = node->right;
    switch (node->op) {
    case AlgebricOpY: out += 'y'; return;
    case AlgebricOpX: out += 'x'; return;
    case AlgebricOpConstant: printConstant(node->constant, out); return;
    case AlgebricOpSum:
        // A right operand that is a sum or difference keeps its parentheses: re-reading would
        // regroup it to the left (and a negation after "+" would not read at all).
        algebric_print(l, out);
        out += '+';
        printOperand(r, out, isSumOrDifference(r));
        return;
    case AlgebricOpDifference:
        // A +0 left operand is omitted, printing 0-x as "-x", which reads back as a negation.
        if (!isZeroConstant(l)) algebric_print(l, out);
        out += '-';
        printOperand(r, out, isSumOrDifference(r));
        return;
    case AlgebricOpProduct:
        // Products and quotients parse left to right, so a right operand that is itself one keeps
        // its parentheses: a/(b*c) stays distinct from a/b*c.
        printOperand(l, out, isSumOrDifference(l));
        out += '*';
        printOperand(r, out, isSumOrDifference(r) || isProductOrQuotient(r));
        return;
    case AlgebricOpQuotient:
        printOperand(l, out, isSumOrDifference(l));
        out += '/';
        printOperand(r, out, isSumOrDifference(r) || isProductOrQuotient(r));
        return;
    case AlgebricOpPower:
        // Power parses left to right as well. A right operand keeps parentheses even when it is a
        // power, as in 2^(3^2), while a left power needs none: (2^3)^2 prints as 2^3^2.
        printOperand(l, out, isSumOrDifference(l) || isProductOrQuotient(l));
        out += '^';
        printOperand(r, out, isSumOrDifference(r) || isProductOrQuotient(r) || (r && r->op == AlgebricOpPower));
        return;
    default:
        break;
    }
    // Function arguments are always parenthesised, whatever the argument is.
    if (const char* name = functionName(node->op)) {
        out += name;
        out += '(';
        algebric_print(l, out);
        out += ')';
        return;
    }
    out += '0'; // an unknown node evaluates to 0
}
