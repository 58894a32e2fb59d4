/*
 * Translates kernel-language text into GLSL pieces in two passes over one token list. Comments are
 * first blanked with their newlines kept, and the tokenizer records each token's start line for
 * error messages. Pass 1 checks that braces and parentheses balance and collects the top-level
 * names. It then parses each `kernel` declaration and records the rewrites for point-wise
 * samplers, keyed by the index of their first token. Pass 2 concatenates the tokens again,
 * applying those rewrites and the keyword substitutions. Each top-level name becomes a piece of
 * its own, so that render can prefix it.
 */
#include "platform/image/KernelTranslator.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <map>

namespace vorla {

namespace {

// Space is a whole run of blanks; Preproc is a whole line that starts with '#' at the beginning of
// a line, without its newline.
enum class TokKind { Ident, Number, Punct, Space, Preproc };

// The token texts, concatenated in order, reproduce the comment-stripped source exactly; line is
// where the token starts.
struct Token {
    TokKind kind;
    QByteArray text;
    int line;
};

// ASCII only: each byte of a non-ASCII UTF-8 character becomes a Punct token of its own.
bool isIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentChar(char c) {
    return isIdentStart(c) || (c >= '0' && c <= '9');
}

// Replaces comments by blanks (newlines kept). Answers false for an unterminated block comment.
bool stripComments(QByteArray& s) {
    // A line comment is blanked up to its newline, which stays in place to end the line.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                s[i++] = ' ';
        } else if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            // The opening pair is blanked, and inside the comment every byte but a newline, so
            // line numbers after it stay true.
            s[i] = s[i + 1] = ' ';
            i += 2;
            while (i < s.size() && !(s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/')) {
                if (s[i] != '\n') s[i] = ' ';
                ++i;
            }
            // Reached the end without finding the closing pair.
            if (i >= s.size()) return false;
            s[i] = s[i + 1] = ' ';
            // This increment and the loop's own step together pass over both bytes of the closing
            // pair.
            ++i;
        }
    }
    return true;
}

// lineStart is true at the start of the text and after every newline in a whitespace run. Any
// other token clears it, so a '#' after code on the same line is punctuation.
std::vector<Token> tokenize(const QByteArray& s) {
    std::vector<Token> out;
    int line = 1;
    bool lineStart = true;
    qsizetype i = 0;
    while (i < s.size()) {
        const char c = s[i];
        const qsizetype start = i;
        const int startLine = line;
        // The newline that ends the directive is left for the following Space token, which counts
        // the line.
        if (c == '#' && lineStart) {
            while (i < s.size() && s[i] != '\n')
                ++i;
            out.push_back({TokKind::Preproc, s.mid(start, i - start), startLine});
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) {
                if (s[i] == '\n') {
                    ++line;
                    lineStart = true;
                }
                ++i;
            }
            out.push_back({TokKind::Space, s.mid(start, i - start), startLine});
            continue;
        }
        lineStart = false;
        if (isIdentStart(c)) {
            while (i < s.size() && isIdentChar(s[i]))
                ++i;
            out.push_back({TokKind::Ident, s.mid(start, i - start), startLine});
        } else if ((c >= '0' && c <= '9') ||
                   (c == '.' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
            // Greedy: identifier characters, dots and a sign right after e or E, so "1.5e-3" and
            // "2.0f" are single tokens.
            while (i < s.size() && (isIdentChar(s[i]) || s[i] == '.' ||
                                    ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
                ++i;
            out.push_back({TokKind::Number, s.mid(start, i - start), startLine});
        } else {
            // A single byte per token, so "==" is two tokens; pass 2 concatenates them back
            // unchanged.
            ++i;
            out.push_back({TokKind::Punct, s.mid(start, 1), startLine});
        }
    }
    return out;
}

// Index of the next token that is not blank, or tokens.size().
size_t nextSignificant(const std::vector<Token>& t, size_t i) {
    while (i < t.size() && (t[i].kind == TokKind::Space || t[i].kind == TokKind::Preproc))
        ++i;
    return i;
}

// Maps exactly the seven parameter type words; qualifiers are removed before this is called.
bool parameterType(const QByteArray& name, KernelParameterType* type) {
    static const std::pair<const char*, KernelParameterType> table[] = {
        {"sampler", KernelParameterType::Sampler}, {"__sample", KernelParameterType::Sample},
        {"__color", KernelParameterType::Color},   {"float", KernelParameterType::Float},
        {"vec2", KernelParameterType::Vec2},       {"vec3", KernelParameterType::Vec3},
        {"vec4", KernelParameterType::Vec4},
    };
    for (const auto& [n, t] : table)
        if (name == n) {
            *type = t;
            return true;
        }
    return false;
}

// Starts at 1, so no translated text has the default id 0.
std::atomic<quint64> g_nextTextId{1};

// Tokens first..last replaced by `text` in the translation.
struct Rewrite {
    size_t last = 0;
    QByteArray text;
};

// The index of the '}' closing the body that opens at `open`, or t.size().
size_t closingBrace(const std::vector<Token>& t, size_t open) {
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i].kind != TokKind::Punct) continue;
        if (t[i].text == "{") ++depth;
        if (t[i].text == "}" && --depth == 0) return i;
    }
    return t.size();
}

// Marks the kernel's sampler parameters that the body reads only as `sample(s, samplerCoord(s))`
// and records the rewrites that make them vec4 values: the parameter's type token becomes `vec4`
// and each such read becomes the name (keeping the read's line breaks).
void findPointwiseSamplers(const std::vector<Token>& t, size_t bodyOpen,
                           const std::vector<size_t>& typeTokens, KernelDeclaration& decl,
                           std::map<size_t, Rewrite>& rewrites) {
    const size_t bodyClose = closingBrace(t, bodyOpen);
    // An unclosed body marks nothing.
    if (bodyClose >= t.size()) return;
    // Positions at or past the closing brace never match, so the pattern cannot reach outside the
    // body.
    auto is = [&](size_t i, const char* text) { return i < bodyClose && t[i].text == text; };
    for (size_t p = 0; p < decl.parameters.size(); ++p) {
        KernelParameter& parameter = decl.parameters[p];
        if (parameter.type != KernelParameterType::Sampler) continue;
        const QByteArray name = parameter.name.toUtf8();
        std::map<size_t, Rewrite> reads;
        bool onlyPointwise = true;
        // Stops at the first use that is not point-wise; that use disqualifies the sampler.
        for (size_t i = bodyOpen + 1; i < bodyClose && onlyPointwise; ++i) {
            if (t[i].kind != TokKind::Ident) continue;
            if (t[i].text == "sample") {
                // sample ( name , samplerCoord ( name ) )
                size_t k[8];
                k[0] = nextSignificant(t, i + 1);
                for (int j = 1; j < 8; ++j)
                    k[j] = nextSignificant(t, k[j - 1] + 1);
                if (is(k[0], "(") && is(k[1], name.constData()) && is(k[2], ",") &&
                    is(k[3], "samplerCoord") && is(k[4], "(") && is(k[5], name.constData()) &&
                    is(k[6], ")") && is(k[7], ")")) {
                    Rewrite r;
                    r.last = k[7];
                    r.text = name;
                    // The replacement keeps as many newlines as the matched tokens held. For
                    // example, a read split over two lines becomes "name\n", so later lines keep
                    // their numbers.
                    for (size_t j = i; j <= k[7]; ++j)
                        r.text += QByteArray(t[j].text.count('\n'), '\n');
                    reads[i] = r;
                    // Jumps past the match, so the two name tokens inside it are not counted as
                    // other uses.
                    i = k[7];
                }
                // A `sample` call of any other shape is not rewritten. The loop then reaches its
                // argument tokens, and the sampler's name among them disqualifies it below.
                continue;
            }
            if (t[i].text == name) onlyPointwise = false; // any other use of the sampler
        }
        // A sampler that is never read stays a Sampler.
        if (!onlyPointwise || reads.empty()) continue;
        parameter.pointwise = true;
        // The parameter's `sampler` token itself is replaced by `vec4`.
        rewrites[typeTokens[p]] = Rewrite{typeTokens[p], "vec4"};
        rewrites.insert(reads.begin(), reads.end());
    }
}

} // namespace

// Example: with prefix "t3_", a name piece "tint" renders as "t3_tint"; literal pieces are copied
// as they are.
QByteArray KernelTranslator::Text::render(const QByteArray& prefix) const {
    QByteArray out;
    for (const Piece& p : pieces) {
        if (p.isTopLevelName) out += prefix;
        out += p.text;
    }
    return out;
}

// A sampler travels as an int index. Sample, Color and Vec4 all fall to the default and become
// vec4.
const char* KernelTranslator::glslType(KernelParameterType type) {
    switch (type) {
    case KernelParameterType::Sampler:
        return "int";
    case KernelParameterType::Float:
        return "float";
    case KernelParameterType::Vec2:
        return "vec2";
    case KernelParameterType::Vec3:
        return "vec3";
    default:
        return "vec4";
    }
}

// The kernel-language spelling of the type; the empty string is reached only for a value outside
// the enumeration.
QString KernelTranslator::typeName(KernelParameterType type) {
    switch (type) {
    case KernelParameterType::Sampler:
        return QStringLiteral("sampler");
    case KernelParameterType::Sample:
        return QStringLiteral("__sample");
    case KernelParameterType::Color:
        return QStringLiteral("__color");
    case KernelParameterType::Float:
        return QStringLiteral("float");
    case KernelParameterType::Vec2:
        return QStringLiteral("vec2");
    case KernelParameterType::Vec3:
        return QStringLiteral("vec3");
    case KernelParameterType::Vec4:
        return QStringLiteral("vec4");
    }
    return {};
}

std::shared_ptr<const KernelTranslator::Text> KernelTranslator::translate(const QString& source,
                                                                          QString* error) {
    auto fail = [&](int line, const QString& message) -> std::shared_ptr<const Text> {
        if (error) *error = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(message) : message;
        return nullptr;
    };
    QByteArray s = source.toUtf8();
    if (s.contains('\0')) return fail(0, QStringLiteral("the text holds a NUL character"));
    if (!stripComments(s)) return fail(0, QStringLiteral("unterminated comment"));
    const std::vector<Token> toks = tokenize(s);

    auto text = std::make_shared<Text>();
    text->id = g_nextTextId.fetch_add(1);

    // Pass 1: kernels and top-level names, with brace balance checks.
    QSet<QByteArray> topLevel;
    // Filled by findPointwiseSamplers for every kernel of the text and applied in pass 2.
    std::map<size_t, Rewrite> rewrites; // by first token
    // A text with macros keeps its samplers as they are: a macro could read a sampler where the
    // kernel's body does not show it.
    const bool hasMacros = std::any_of(toks.begin(), toks.end(), [](const Token& token) {
        return token.kind == TokKind::Preproc && token.text.contains("define");
    });
    std::vector<size_t> kernelKeywords;
    int braces = 0, parens = 0;
    // Index of the previous significant token, of any kind; size_t(-1) before the first one.
    size_t prevSig = size_t(-1);
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (t.kind == TokKind::Space || t.kind == TokKind::Preproc) continue;
        if (t.kind == TokKind::Punct) {
            const char c = t.text[0];
            if (c == '{') ++braces;
            if (c == '}' && --braces < 0) return fail(t.line, QStringLiteral("unbalanced '}'"));
            if (c == '(') ++parens;
            if (c == ')' && --parens < 0) return fail(t.line, QStringLiteral("unbalanced ')'"));
        } else if (t.kind == TokKind::Ident && braces == 0 && parens == 0) {
            if (t.text == "kernel") {
                kernelKeywords.push_back(i);
            } else if (prevSig != size_t(-1) && toks[prevSig].kind == TokKind::Ident &&
                       toks[prevSig].text != "return") {
                const size_t n = nextSignificant(toks, i + 1);
                if (n < toks.size() && toks[n].kind == TokKind::Punct &&
                    (toks[n].text == "(" || toks[n].text == "=" || toks[n].text == ";" ||
                     toks[n].text == "["))
                    topLevel.insert(t.text);
            }
        }
        // Updated for punctuation too, so in `) name(` the name does not qualify.
        prevSig = i;
    }
    if (braces != 0) return fail(0, QStringLiteral("unbalanced '{'"));
    if (parens != 0) return fail(0, QStringLiteral("unbalanced '('"));
    if (kernelKeywords.empty()) return fail(0, QStringLiteral("no kernel function in the text"));

    // Kernels are parsed in their order in the text, and their declarations keep that order.
    for (size_t k : kernelKeywords) {
        KernelDeclaration decl;
        decl.line = toks[k].line;
        size_t i = nextSignificant(toks, k + 1);
        if (i >= toks.size() || toks[i].kind != TokKind::Ident)
            return fail(decl.line, QStringLiteral("expected the kernel's result type"));
        // The result type must be literally `vec4`.
        if (toks[i].text != "vec4")
            return fail(
                toks[i].line,
                QStringLiteral("a kernel answers vec4, not '%1'").arg(QString::fromUtf8(toks[i].text)));
        i = nextSignificant(toks, i + 1);
        if (i >= toks.size() || toks[i].kind != TokKind::Ident)
            return fail(decl.line, QStringLiteral("expected the kernel's name"));
        decl.name = QString::fromUtf8(toks[i].text);
        // `main` and the `vorla_` prefix are kept for the engine's generated code.
        if (decl.name.startsWith(QLatin1String("vorla_")) || decl.name == QLatin1String("main"))
            return fail(decl.line, QStringLiteral("reserved kernel name '%1'").arg(decl.name));
        i = nextSignificant(toks, i + 1);
        if (i >= toks.size() || toks[i].text != "(")
            return fail(decl.line, QStringLiteral("expected '(' after kernel '%1'").arg(decl.name));
        // Parameters: identifiers separated by commas until the matching ')'.
        std::vector<QByteArray> words;
        std::vector<size_t> wordTokens;
        std::vector<size_t> typeTokens; // per parameter, the index of its type's token
        // Drops qualifier words and requires exactly a type and a name. For example, `const in
        // sampler src` leaves {sampler, src}. With no words it succeeds and adds nothing, which
        // lets an empty list `()` through.
        auto flushParameter = [&]() -> bool {
            if (words.empty()) return true;
            std::vector<QByteArray> w;
            std::vector<size_t> wt;
            for (size_t k = 0; k < words.size(); ++k)
                if (words[k] != "__table" && words[k] != "const" && words[k] != "in" && words[k] != "highp" &&
                    words[k] != "mediump" && words[k] != "lowp") {
                    w.push_back(words[k]);
                    wt.push_back(wordTokens[k]);
                }
            if (w.size() != 2) return false;
            KernelParameter p;
            if (!parameterType(w[0], &p.type)) return false;
            p.name = QString::fromUtf8(w[1]);
            decl.parameters.push_back(p);
            typeTokens.push_back(wt[0]);
            words.clear();
            wordTokens.clear();
            return true;
        };
        // Stops at the first ')'. Any token other than an identifier, a comma or a blank, such as
        // '[' or a number, ends the translation with an error.
        for (i = i + 1; i < toks.size() && toks[i].text != ")"; ++i) {
            if (toks[i].kind == TokKind::Space) continue;
            if (toks[i].kind == TokKind::Ident) {
                words.push_back(toks[i].text);
                wordTokens.push_back(i);
            } else if (toks[i].text == ",") {
                // A comma with no words before it, as in `(, float x)`, is an error.
                if (words.empty() || !flushParameter())
                    return fail(toks[i].line,
                                QStringLiteral("unsupported parameter of kernel '%1'").arg(decl.name));
            } else {
                return fail(toks[i].line, QStringLiteral("unexpected '%1' in the parameters of kernel '%2'")
                                              .arg(QString::fromUtf8(toks[i].text), decl.name));
            }
        }
        // Flushes the last parameter, the one not followed by a comma.
        if (!flushParameter())
            return fail(decl.line,
                        QStringLiteral("unsupported parameter of kernel '%1' (types: sampler, __sample, "
                                       "__color, float, vec2, vec3, vec4)")
                            .arg(decl.name));
        if (words.empty() && decl.parameters.empty()) {
            // A kernel without parameters is allowed (a generator).
        }
        i = nextSignificant(toks, i + 1);
        if (i >= toks.size() || toks[i].text != "{")
            return fail(decl.line, QStringLiteral("expected the body of kernel '%1'").arg(decl.name));
        // Only kernels already parsed in this text are compared, which is enough to catch every
        // duplicate pair.
        for (const auto& other : text->kernels)
            if (other.name == decl.name)
                return fail(decl.line, QStringLiteral("kernel '%1' defined twice").arg(decl.name));
        // Without the analysis, every sampler keeps its Sampler type and the kernel is not
        // per-pixel.
        if (!hasMacros) findPointwiseSamplers(toks, i, typeTokens, decl, rewrites);
        // A kernel with any parameter still passed as a sampler is not per-pixel.
        for (const KernelParameter& p : decl.parameters)
            if (p.engineType() == KernelParameterType::Sampler) decl.isPerPixel = false;
        text->kernels.push_back(std::move(decl));
    }

    // Pass 2: the rewritten text.
    QSet<size_t> kernelSet(kernelKeywords.begin(), kernelKeywords.end());
    QByteArray chunk;
    // Ends the current literal chunk so that a name piece can follow it; an empty chunk makes no
    // piece.
    auto flush = [&]() {
        if (!chunk.isEmpty()) text->pieces.push_back({chunk, false});
        chunk.clear();
    };
    for (size_t i = 0; i < toks.size(); ++i) {
        const Token& t = toks[i];
        // Rewrites are looked up first, so a point-wise parameter's `sampler` becomes vec4 rather
        // than int, and its reads are not turned into vorla_sample.
        if (const auto r = rewrites.find(i); r != rewrites.end()) {
            chunk += r->second.text;
            i = r->second.last;
            continue;
        }
        if (t.kind == TokKind::Ident) {
            if (kernelSet.contains(i)) {
                // Six blanks, the length of `kernel`, keep columns as well as lines in compiler
                // messages.
                chunk += "      ";
                continue;
            }
            if (t.text == "sampler") {
                chunk += "int";
                continue;
            }
            if (t.text == "__sample" || t.text == "__color") {
                chunk += "vec4";
                continue;
            }
            // `__table` is dropped entirely, as it is dropped from the parameter words.
            if (t.text == "__table") continue;
            if (t.text == "sample") {
                chunk += "vorla_sample";
                continue;
            }
            // Checked after the engine's own substitutions, which are written into the chunk
            // directly, so only names written in the text itself are rejected.
            if (t.text.startsWith("vorla_") || t.text.startsWith("gl_"))
                return fail(t.line, QStringLiteral("reserved name '%1'").arg(QString::fromUtf8(t.text)));
            // Every use of a top-level name, not only its declaration, becomes a name piece, so
            // all references take the same prefix.
            if (topLevel.contains(t.text)) {
                flush();
                text->pieces.push_back({t.text, true});
                continue;
            }
        }
        chunk += t.text;
    }
    // The text always ends with a newline, so whatever follows it in the shader starts on a line
    // of its own.
    chunk += '\n';
    flush();
    return text;
}

// Built once, on the first call. It is not prefixed, so it is placed once before all the texts.
const QByteArray& KernelTranslator::prelude() {
    static const QByteArray text = R"(
vec4 premultiply(vec4 c) { return vec4(c.rgb * c.a, c.a); }
vec4 unpremultiply(vec4 c) { return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : c; }
float compare(float x, float y, float z) { return x < 0.0 ? y : z; }
vec2 compare(vec2 x, vec2 y, vec2 z) { return mix(z, y, vec2(lessThan(x, vec2(0.0)))); }
vec3 compare(vec3 x, vec3 y, vec3 z) { return mix(z, y, vec3(lessThan(x, vec3(0.0)))); }
vec4 compare(vec4 x, vec4 y, vec4 z) { return mix(z, y, vec4(lessThan(x, vec4(0.0)))); }
float sin_(float x) { return sin(x); }
vec2 sin_(vec2 x) { return sin(x); }
vec3 sin_(vec3 x) { return sin(x); }
vec4 sin_(vec4 x) { return sin(x); }
float cos_(float x) { return cos(x); }
vec2 cos_(vec2 x) { return cos(x); }
vec3 cos_(vec3 x) { return cos(x); }
vec4 cos_(vec4 x) { return cos(x); }
float tan_(float x) { return tan(x); }
vec2 tan_(vec2 x) { return tan(x); }
vec3 tan_(vec3 x) { return tan(x); }
vec4 tan_(vec4 x) { return tan(x); }
vec2 sincos(float x) { return vec2(sin(x), cos(x)); }
vec2 cossin(float x) { return vec2(cos(x), sin(x)); }
vec2 sincos_(float x) { return vec2(sin(x), cos(x)); }
vec2 cossin_(float x) { return vec2(cos(x), sin(x)); }
vec3 vorla_srgb_to_linear(vec3 v) {
    vec3 a = abs(v);
    return sign(v) * mix(a / 12.92, pow((a + 0.055) / 1.055, vec3(2.4)), step(0.04045, a));
}
vec3 vorla_linear_to_srgb(vec3 v) {
    vec3 a = abs(v);
    return sign(v) * mix(a * 12.92, 1.055 * pow(a, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, a));
}
)";
    return text;
}

} // namespace vorla
