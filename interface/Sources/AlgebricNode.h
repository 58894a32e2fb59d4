#pragma once
// The expression core: a tree of arithmetic nodes parsed from a short text, evaluated in
// single precision and printed back as canonical text. No shared state: every call works on
// its own tree and string, so separate trees may be used from separate threads.
//
// Texts are byte strings (the interpreter hands over UTF-8); any byte that is not part of the
// expression alphabet is refused. Error codes (16-bit), shared by parser and evaluator:
//   0 no error;
//   1 parser: parentheses do not balance (also a ")" before its "("); evaluator: division by
//     zero, logarithm of zero;
//   2 parser: a character or name that is not allowed, a text longer than
//     algebricMaximumLength bytes, parentheses nested deeper than algebricMaximumNesting, a
//     tree deeper than algebricMaximumTreeDepth, a number beyond the float range;
//     evaluator: logarithm or square root of a negative number, a negative base with a
//     non-integral exponent;
//   3 parser: empty text or empty operand.
// Functions that report an error write the code only when they meet one, so callers set it to 0
// first; any non-zero code means failure. The tree depth limit keeps every walk of a tree
// (parse, evaluation, printing, copying, freeing) within a bounded recursion.

#include <cstdint>
#include <string>

enum AlgebricOp : int16_t {
    AlgebricOpY = -2,
    AlgebricOpX = -1,
    AlgebricOpConstant = 0,
    AlgebricOpSum = 1,
    AlgebricOpDifference = 2, // a negation when the left child is the constant 0
    AlgebricOpProduct = 3,
    AlgebricOpQuotient = 4,
    AlgebricOpPower = 5,
    AlgebricOpExp = 6,
    AlgebricOpLn = 7,
    AlgebricOpLog = 8,
    AlgebricOpSqrt = 9,
    AlgebricOpAbs = 10,
    AlgebricOpSin = 11,
    AlgebricOpCos = 12,
    AlgebricOpTan = 13,
    AlgebricOpAsin = 14,
    AlgebricOpAcos = 15,
    AlgebricOpAtan = 16,
    AlgebricOpSinh = 17,
    AlgebricOpCosh = 18,
    AlgebricOpTanh = 19,
    AlgebricOpNotAFunction = -10, // answer of algebric_match_function only
};

struct AlgebricNode {
    int16_t op = AlgebricOpConstant;
    float constant = 0.0f;       // constant nodes only
    AlgebricNode* left = nullptr;  // first operand, the only operand of a function
    AlgebricNode* right = nullptr; // second operand of a binary operator
};

inline constexpr int algebricMaximumLength = 32767;
inline constexpr int algebricMaximumNesting = 127;
inline constexpr int algebricMaximumTreeDepth = 1000;

// A node with every field zero (the constant 0 without children).
AlgebricNode* algebric_node_new();
// Releases the node and both subtrees; nothing for nullptr.
void algebric_node_free(AlgebricNode* node);
// A deep copy (nullptr for nullptr).
AlgebricNode* algebric_node_copy(const AlgebricNode* node);

// Fills node (a fresh zeroed node) from length bytes of text, creating its subtrees. On failure
// the partly built tree still belongs to the caller, who frees it.
void algebric_parse(AlgebricNode* node, const char* text, int length, int16_t* error);
// The value of the tree at (x, y); any error makes it 0.
float algebric_eval(const AlgebricNode* node, int16_t* error, float x, float y);
// Appends the canonical text of the tree. Constants print as the shortest decimal that reads
// back to the same float, never with an exponent; every canonical text parses back to a tree
// that prints the same and evaluates the same.
void algebric_print(const AlgebricNode* node, std::string& out);
// The function named by the letters at position (by its first letters), or
// AlgebricOpNotAFunction; skip receives the number of letters the name takes. Bytes past length
// read as no letter.
int16_t algebric_match_function(const char* text, int length, int position, int* skip);
// The number whose digits start at position: digits, then a fraction when a "." and a digit
// follow. A value beyond the float range sets error 2; one below it reads 0.
float algebric_parse_number(const char* text, int length, int position, int16_t* error);
