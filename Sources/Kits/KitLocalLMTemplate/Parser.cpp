/*
 * Builds a Program tree from the tokens of a template by recursive descent. Bodies collect text,
 * output expressions and statements; each block statement reads its header and then calls back for
 * its own body up to its end tag. Expressions descend through one method per precedence level,
 * from the inline condition down to single operands, and are built up on the way back. All methods
 * share one token cursor, the nesting counters and a table that gives each name a numeric id. The
 * first problem throws a TemplateError and abandons the parse.
 */
#include "KitLocalLMTemplate/Parser.hpp"

#include <initializer_list>
#include <unordered_map>

#include "KitLocalLMTemplate/Lexer.hpp"
#include "KitLocalLMTemplate/TemplateError.hpp"

namespace kivo::kit_local_lm_template::detail {

namespace {

class Parser {
 public:
  Parser(std::vector<Token> tokens, int maxDepth) : tokens_(std::move(tokens)), maxDepth_(maxDepth) {}

  std::unique_ptr<Program> run() {
    // Must come before the first `symbol` call, which writes into the program's table.
    program_ = std::make_unique<Program>();
    // These four names get ids even if the template does not mention them, so they can be found
    // through the program without a lookup by text.
    program_->loopSymbol = symbol("loop");
    program_->callerSymbol = symbol("caller");
    program_->varargsSymbol = symbol("varargs");
    program_->kwargsSymbol = symbol("kwargs");
    program_->body = parseBody({});
    if (current().type != TokenType::End) fail("unexpected tag");
    return std::move(program_);
  }

 private:
  // Counts nested levels for as long as it is in scope and so bounds the recursion that uses it.
  // One visible level can cost more than one: `{{ a }}` reaches 3, through the body, the
  // expression and the operand, and each pair of parentheses around `a` adds 2.
  struct DepthGuard {
    explicit DepthGuard(Parser& p) : parser(p) {
      if (++parser.depth_ > parser.maxDepth_) parser.fail("the template nests deeper than its limit");
    }
    ~DepthGuard() { --parser.depth_; }
    Parser& parser;
  };

  // Returns the same id for the same name. The id is the name's index in the program's `symbols`,
  // so entries there must not be reordered or removed.
  int symbol(const std::string& name) {
    auto found = symbols_.find(name);
    if (found != symbols_.end()) return found->second;
    int id = static_cast<int>(program_->symbols.size());
    program_->symbols.push_back(name);
    symbols_.emplace(name, id);
    return id;
  }

  // The token list does not change during the parse, so a reference obtained here stays valid, and
  // keeps meaning the same token, after `advance`.
  const Token& current() const { return tokens_[pos_]; }
  // Clamped to the last token, so looking beyond the end gives End.
  const Token& peek(std::size_t ahead = 1) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  void advance() {
    // Stays on the End token, so `current` is valid however often this is called.
    if (pos_ + 1 < tokens_.size()) ++pos_;
  }

  // Reports the line of the current token, so where the cursor stands when this is called decides
  // the line in the message.
  [[noreturn]] void fail(const std::string& message) const { throw TemplateError(message, current().line); }

  static std::string describe(const Token& token) {
    switch (token.type) {
      case TokenType::End:
        return "end of template";
      case TokenType::BlockEnd:
        return "end of statement block";
      case TokenType::VariableEnd:
        return "end of print statement";
      case TokenType::String:
        return "string";
      case TokenType::Integer:
        return "integer";
      case TokenType::Float:
        return "float";
      default:
        return "'" + token.text + "'";
    }
  }

  // The type is compared as well as the text, so the string literal "(" is not taken for a
  // bracket.
  bool isOp(std::string_view op) const { return current().type == TokenType::Operator && current().text == op; }
  bool isName(std::string_view name) const { return current().type == TokenType::Name && current().text == name; }
  bool skipOp(std::string_view op) {
    if (!isOp(op)) return false;
    advance();
    return true;
  }
  bool skipName(std::string_view name) {
    if (!isName(name)) return false;
    advance();
    return true;
  }
  void expectOp(std::string_view op) {
    if (!skipOp(op)) fail("expected '" + std::string(op) + "', got " + describe(current()));
  }
  std::string expectName() {
    if (current().type != TokenType::Name) fail("expected a name, got " + describe(current()));
    std::string name = current().text;
    advance();
    return name;
  }
  void expectBlockEnd() {
    if (current().type != TokenType::BlockEnd) fail("expected end of statement block, got " + describe(current()));
    advance();
  }

  ExprPtr make(ExprKind kind, int line) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = line;
    return e;
  }

  // ---- statements ----

  // Parses until a block tag whose first name is in `ends` (left unconsumed: the position is on that
  // name), or the end of the template when `ends` is empty.
  Body parseBody(std::initializer_list<std::string_view> ends) {
    // Blocks inside blocks recurse through here, so each open block counts towards the depth
    // limit.
    DepthGuard guard(*this);
    Body body;
    while (true) {
      const Token& token = current();
      switch (token.type) {
        case TokenType::End:
          if (ends.size() != 0) {
            // Names the first accepted end only: an unclosed `if` is reported as missing `elif`,
            // which is the first in its list.
            fail("unexpected end of template, expected '" + std::string(*ends.begin()) + "'");
          }
          return body;
        case TokenType::Data: {
          auto stmt = std::make_unique<Stmt>();
          stmt->kind = StmtKind::Text;
          stmt->line = token.line;
          stmt->text = token.text;
          body.push_back(std::move(stmt));
          advance();
          break;
        }
        case TokenType::VariableBegin: {
          advance();
          auto stmt = std::make_unique<Stmt>();
          stmt->kind = StmtKind::Output;
          stmt->line = token.line;
          // Accepts an inline condition and also commas, so `{{ a, b }}` outputs a tuple.
          stmt->expr = parseTuple(true, false);
          if (current().type != TokenType::VariableEnd) {
            fail("expected end of print statement, got " + describe(current()));
          }
          advance();
          body.push_back(std::move(stmt));
          break;
        }
        case TokenType::BlockBegin: {
          // Looks at the tag name before consuming anything, because an end tag belongs to the
          // caller and any other tag to `parseStatement`.
          const Token& keyword = peek();
          if (keyword.type == TokenType::Name) {
            for (auto end : ends) {
              if (keyword.text == end) {
                // Steps over the tag's opening only. The caller reads the name to learn which end
                // was found, then has to consume it and the tag's close.
                advance();
                return body;
              }
            }
          }
          advance();
          body.push_back(parseStatement());
          break;
        }
        default:
          fail("unexpected " + describe(token));
      }
    }
  }

  StmtPtr parseStatement() {
    const Token& keyword = current();
    if (keyword.type != TokenType::Name) fail("tag name expected");
    std::string name = keyword.text;
    int line = keyword.line;
    advance();
    StmtPtr stmt;
    if (name == "if") {
      stmt = parseIf(line);
    } else if (name == "for") {
      stmt = parseFor(line);
    } else if (name == "set") {
      stmt = parseSet(line);
    } else if (name == "macro") {
      stmt = parseMacro(line);
    } else if (name == "call") {
      stmt = parseCall(line);
    } else if (name == "filter") {
      stmt = parseFilterBlock(line);
    } else if (name == "break" || name == "continue") {
      stmt = std::make_unique<Stmt>();
      stmt->kind = name == "break" ? StmtKind::Break : StmtKind::Continue;
      stmt->line = line;
      // Checked while the cursor is still inside the tag, so the error carries its line.
      if (loopDepth_ == 0) fail("'" + name + "' outside of a loop");
      expectBlockEnd();
    } else if (name == "generation") {
      // The tag has no arguments; its content is kept as a plain Scope statement around the body.
      stmt = std::make_unique<Stmt>();
      stmt->kind = StmtKind::Scope;
      stmt->line = line;
      expectBlockEnd();
      stmt->body = parseBody({"endgeneration"});
      advance();
      expectBlockEnd();
    } else {
      // Goes back to the tag name so that the error reports its line and not that of the token
      // after it.
      --pos_;
      fail("unknown tag '" + name + "'");
    }
    return stmt;
  }

  StmtPtr parseIf(int line) {
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = StmtKind::If;
    stmt->line = line;
    // One turn per condition. `{% if a %}1{% elif b %}2{% else %}3{% endif %}` gives the branches
    // (a, 1) and (b, 2), and 3 as the else body.
    while (true) {
      auto condition = parseTuple(false, false);
      expectBlockEnd();
      auto body = parseBody({"elif", "else", "endif"});
      stmt->branches.emplace_back(std::move(condition), std::move(body));
      // Copied before advancing, as it decides how to go on after the cursor has left it.
      std::string keyword = current().text;
      advance();
      if (keyword == "elif") continue;
      if (keyword == "else") {
        expectBlockEnd();
        // Only `endif` is accepted from here, so an `elif` or second `else` after the `else` fails
        // as an unknown tag.
        stmt->elseBody = parseBody({"endif"});
        advance();
      }
      expectBlockEnd();
      return stmt;
    }
  }

  void parseTargets(Stmt& stmt) {
    // Reads `a, b` or `(a, b)`. A trailing comma is allowed only in the parenthesised form, where
    // the closing bracket shows that the list is over.
    bool parenthesised = skipOp("(");
    do {
      if (parenthesised && isOp(")")) break;
      std::string name = expectName();
      // Names and ids are added in pairs, so the same index in both lists means the same target.
      stmt.targetNames.push_back(name);
      stmt.targets.push_back(symbol(name));
    } while (skipOp(","));
    if (parenthesised) expectOp(")");
  }

  StmtPtr parseFor(int line) {
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = StmtKind::For;
    stmt->line = line;
    parseTargets(*stmt);
    if (!skipName("in")) fail("expected 'in', got " + describe(current()));
    // The inline condition is switched off here so that an `if` after the iterable starts the
    // loop's filter: in `for x in xs if x`, `xs` is the iterable and `x` the filter.
    stmt->expr = parseTuple(false, true);
    if (skipName("if")) stmt->filter = parseExpression(true);
    if (isName("recursive")) fail("recursive loops are not supported");
    expectBlockEnd();
    // Covers the body but not the else part, so a `break` in the `else` is accepted only if
    // another loop surrounds this one.
    ++loopDepth_;
    stmt->body = parseBody({"endfor", "else"});
    --loopDepth_;
    if (current().text == "else") {
      advance();
      expectBlockEnd();
      stmt->elseBody = parseBody({"endfor"});
    }
    advance();
    expectBlockEnd();
    return stmt;
  }

  StmtPtr parseSet(int line) {
    auto stmt = std::make_unique<Stmt>();
    stmt->line = line;
    // Needs two tokens of lookahead to tell `set ns.x = 1` from `set x = 1`. The first form stores
    // `ns` as the target and `x` as the attribute.
    if (current().type == TokenType::Name && peek().type == TokenType::Operator && peek().text == ".") {
      std::string name = expectName();
      advance();
      stmt->targetNames.push_back(name);
      stmt->targets.push_back(symbol(name));
      stmt->attribute = expectName();
    } else {
      parseTargets(*stmt);
    }
    if (skipOp("=")) {
      stmt->kind = StmtKind::Set;
      // With commas allowed, `set x = 1, 2` assigns a tuple; an inline condition is allowed as
      // well.
      stmt->expr = parseTuple(true, false);
      expectBlockEnd();
      return stmt;
    }
    // Without `=` this is the block form, which takes exactly one plain name: several targets or
    // an attribute need a value.
    if (stmt->targets.size() != 1 || !stmt->attribute.empty()) fail("expected '='");
    stmt->kind = StmtKind::SetBlock;
    // The input is null because the first filter applies to the block's content, for which there
    // is no expression.
    if (isOp("|")) stmt->filter = parseFilterChain(nullptr);
    expectBlockEnd();
    stmt->body = parseBody({"endset"});
    advance();
    expectBlockEnd();
    return stmt;
  }

  void parseParameters(Stmt& stmt) {
    expectOp("(");
    while (!isOp(")")) {
      if (!stmt.parameters.empty()) expectOp(",");
      // Allows a comma after the last parameter.
      if (isOp(")")) break;
      MacroParameter parameter;
      parameter.name = expectName();
      parameter.symbol = symbol(parameter.name);
      if (skipOp("=")) {
        parameter.defaultValue = parseExpression(true);
      } else if (!stmt.parameters.empty() && stmt.parameters.back().defaultValue) {
        fail("non-default argument follows default argument");
      }
      stmt.parameters.push_back(std::move(parameter));
    }
    advance();
  }

  StmtPtr parseMacro(int line) {
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = StmtKind::Macro;
    stmt->line = line;
    stmt->name = expectName();
    stmt->symbol = symbol(stmt->name);
    parseParameters(*stmt);
    expectBlockEnd();
    // A macro body is separate from the loop around its definition, so `break` in it needs a loop
    // of its own. The old count returns afterwards for the rest of the outer loop.
    int savedLoopDepth = loopDepth_;
    loopDepth_ = 0;
    // A borrowed pointer that `parsePrimary` uses to flag `varargs` and `kwargs`. It is pushed
    // after the parameters, so a default value does not flag this macro, and popped before the
    // statement is handed over.
    macros_.push_back(stmt.get());
    stmt->body = parseBody({"endmacro"});
    macros_.pop_back();
    loopDepth_ = savedLoopDepth;
    advance();
    // A name may follow `endmacro`; it is skipped without being compared with the macro's name.
    if (current().type == TokenType::Name) advance();
    expectBlockEnd();
    return stmt;
  }

  StmtPtr parseCall(int line) {
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = StmtKind::CallBlock;
    stmt->line = line;
    // The parameters belong to the block and come before the callee, as in `{% call(item) list(xs)
    // %}`.
    if (isOp("(")) parseParameters(*stmt);
    stmt->expr = parseExpression(true);
    // The outermost node must be the call itself: `call f` and `call f()|upper` are both refused.
    if (stmt->expr->kind != ExprKind::Call) fail("expected a call");
    expectBlockEnd();
    int savedLoopDepth = loopDepth_;
    // As with macros, the body must not break out of a loop that surrounds the block.
    loopDepth_ = 0;
    stmt->body = parseBody({"endcall"});
    loopDepth_ = savedLoopDepth;
    advance();
    expectBlockEnd();
    return stmt;
  }

  StmtPtr parseFilterBlock(int line) {
    auto stmt = std::make_unique<Stmt>();
    stmt->kind = StmtKind::FilterBlock;
    stmt->line = line;
    // Passing true lets the first filter name stand without a leading `|`.
    stmt->filter = parseFilterChain(nullptr, true);
    expectBlockEnd();
    stmt->body = parseBody({"endfilter"});
    advance();
    expectBlockEnd();
    return stmt;
  }

  // ---- expressions ----

  bool atTupleEnd(bool forIterable) const {
    // Tells whether no further item can start here, which is how a trailing comma or an empty list
    // is recognised. For a loop's iterable `if` and `recursive` stop it too.
    const Token& t = current();
    if (t.type == TokenType::VariableEnd || t.type == TokenType::BlockEnd || t.type == TokenType::End) return true;
    if (t.type == TokenType::Operator && (t.text == ")" || t.text == "=")) return true;
    if (forIterable && t.type == TokenType::Name && (t.text == "recursive" || t.text == "if")) return true;
    return false;
  }

  ExprPtr parseTuple(bool withCondition, bool forIterable) {
    int line = current().line;
    std::vector<ExprPtr> items;
    // The comma makes the tuple, not the number of items: `1` returns the plain expression and
    // `1,` a tuple with one child.
    bool sawComma = false;
    while (true) {
      if (!items.empty()) {
        if (!skipOp(",")) break;
        sawComma = true;
      }
      if (atTupleEnd(forIterable)) break;
      items.push_back(withCondition ? parseExpression(true) : parseOr());
    }
    if (!sawComma) {
      if (items.empty()) fail("expected an expression, got " + describe(current()));
      return std::move(items.front());
    }
    auto tuple = make(ExprKind::Tuple, line);
    tuple->children = std::move(items);
    return tuple;
  }

  ExprPtr parseExpression(bool withCondition) {
    DepthGuard guard(*this);
    return withCondition ? parseConditional() : parseOr();
  }

  ExprPtr parseConditional() {
    auto expr = parseOr();
    // Children are stored as condition, value, alternative, although the value comes first in the
    // text. The alternative is null when there is no `else`.
    while (isName("if")) {
      int line = current().line;
      advance();
      auto condition = parseOr();
      ExprPtr otherwise;
      // Recursing here groups to the right: `a if x else b if y else c` means `a if x else (b if y
      // else c)`.
      if (skipName("else")) otherwise = parseConditional();
      auto node = make(ExprKind::Conditional, line);
      node->children.push_back(std::move(condition));
      node->children.push_back(std::move(expr));
      node->children.push_back(std::move(otherwise));
      expr = std::move(node);
    }
    return expr;
  }

  ExprPtr parseOr() {
    auto left = parseAnd();
    // Groups to the left, so `a or b or c` is Or(Or(a, b), c). As operands come from `parseAnd`,
    // `a or b and c` is Or(a, And(b, c)).
    while (isName("or")) {
      int line = current().line;
      advance();
      auto node = make(ExprKind::Or, line);
      node->children.push_back(std::move(left));
      node->children.push_back(parseAnd());
      left = std::move(node);
    }
    return left;
  }

  ExprPtr parseAnd() {
    auto left = parseNot();
    while (isName("and")) {
      int line = current().line;
      advance();
      auto node = make(ExprKind::And, line);
      node->children.push_back(std::move(left));
      node->children.push_back(parseNot());
      left = std::move(node);
    }
    return left;
  }

  ExprPtr parseNot() {
    if (isName("not")) {
      // A run of `not` recurses directly without passing through `parseExpression`, so it has to
      // count its own depth.
      DepthGuard guard(*this);
      int line = current().line;
      advance();
      auto node = make(ExprKind::Not, line);
      // The operand includes a whole comparison: `not a == b` negates the result of `a == b`.
      node->children.push_back(parseNot());
      return node;
    }
    return parseCompare();
  }

  ExprPtr binary(BinaryOp op, ExprPtr left, ExprPtr right, int line) {
    auto node = make(ExprKind::Binary, line);
    node->op = op;
    node->children.push_back(std::move(left));
    node->children.push_back(std::move(right));
    return node;
  }

  ExprPtr parseCompare() {
    auto expr = parseAdditive();
    // Stays null until an operator appears, so a lone operand is returned without a wrapper. A
    // chain shares one node: `1 < x <= 5` has the children 1, x, 5 and the operators Less,
    // LessEqual, one operator fewer than children.
    ExprPtr compare;
    while (true) {
      BinaryOp op;
      const Token& t = current();
      if (t.type == TokenType::Operator && t.text == "==") {
        op = BinaryOp::Equal;
      } else if (t.type == TokenType::Operator && t.text == "!=") {
        op = BinaryOp::NotEqual;
      } else if (t.type == TokenType::Operator && t.text == "<") {
        op = BinaryOp::Less;
      } else if (t.type == TokenType::Operator && t.text == "<=") {
        op = BinaryOp::LessEqual;
      } else if (t.type == TokenType::Operator && t.text == ">") {
        op = BinaryOp::Greater;
      } else if (t.type == TokenType::Operator && t.text == ">=") {
        op = BinaryOp::GreaterEqual;
      } else if (isName("in")) {
        op = BinaryOp::In;
      } else if (isName("not") && peek().type == TokenType::Name && peek().text == "in") {
        // Consumes `not`; the common `advance` below then consumes `in`.
        advance();
        op = BinaryOp::NotIn;
      } else {
        break;
      }
      if (!compare) {
        compare = make(ExprKind::Compare, t.line);
        compare->children.push_back(std::move(expr));
      }
      advance();
      compare->ops.push_back(op);
      compare->children.push_back(parseAdditive());
    }
    return compare ? std::move(compare) : std::move(expr);
  }

  ExprPtr parseAdditive() {
    auto left = parseConcat();
    bool openSum = false;  // `left` is a sum that further `+` operands join
    while (isOp("+") || isOp("-")) {
      int line = current().line;
      BinaryOp op = isOp("+") ? BinaryOp::Add : BinaryOp::Subtract;
      advance();
      // Further `+` operands join the existing node, so `a + b + c` is one Add with three
      // children, and users of Add must not assume two. A minus ends the run: `a - b + c` is
      // Add(Subtract(a, b), c).
      if (op == BinaryOp::Add && openSum) {
        left->children.push_back(parseConcat());
        continue;
      }
      // C++ leaves the order of these arguments open, which does no harm because `parseConcat`
      // does not touch `left`.
      left = binary(op, std::move(left), parseConcat(), line);
      openSum = op == BinaryOp::Add;
    }
    return left;
  }

  ExprPtr parseConcat() {
    auto left = parseMultiplicative();
    // `~` binds tighter than `+` and looser than `*`: `a + b ~ c * 2` is a + (b ~ (c * 2)).
    while (isOp("~")) {
      int line = current().line;
      advance();
      left = binary(BinaryOp::Concat, std::move(left), parseMultiplicative(), line);
    }
    return left;
  }

  ExprPtr parseMultiplicative() {
    auto left = parsePower();
    while (true) {
      BinaryOp op;
      if (isOp("*")) {
        op = BinaryOp::Multiply;
      } else if (isOp("/")) {
        op = BinaryOp::Divide;
      } else if (isOp("//")) {
        op = BinaryOp::FloorDivide;
      } else if (isOp("%")) {
        op = BinaryOp::Modulo;
      } else {
        break;
      }
      int line = current().line;
      advance();
      // Feeding the result back as `left` groups from the left, so `8 / 4 / 2` is (8 / 4) / 2.
      left = binary(op, std::move(left), parsePower(), line);
    }
    return left;
  }

  ExprPtr parsePower() {
    auto left = parseUnary(true);
    // Powers group from the left here, unlike in Python: `2 ** 3 ** 2` is (2 ** 3) ** 2, or 64 and
    // not 512. The sign binds tighter, so `-2 ** 2` squares -2.
    while (isOp("**")) {
      int line = current().line;
      advance();
      left = binary(BinaryOp::Power, std::move(left), parseUnary(true), line);
    }
    return left;
  }

  ExprPtr parseUnary(bool withFilter) {
    DepthGuard guard(*this);
    int line = current().line;
    ExprPtr node;
    if (isOp("-") || isOp("+")) {
      ExprKind kind = isOp("-") ? ExprKind::Negate : ExprKind::Plus;
      advance();
      node = make(kind, line);
      // The operand must not take filters itself, so that they apply to the signed value: `-1|abs`
      // filters -1. Attributes, subscripts and calls do belong to the operand, so `-x.y` negates
      // `x.y`.
      node->children.push_back(parseUnary(false));
    } else {
      node = parsePrimary();
    }
    node = parsePostfix(std::move(node));
    if (withFilter) node = parseFilterExpression(std::move(node));
    return node;
  }

  ExprPtr parsePrimary() {
    const Token& t = current();
    int line = t.line;
    switch (t.type) {
      case TokenType::Name: {
        std::string name = t.text;
        advance();
        // Begins as a literal and is turned into a Name node below unless the word is a constant.
        auto node = make(ExprKind::Literal, line);
        if (name == "true" || name == "True") {
          node->literal = Value(true);
        } else if (name == "false" || name == "False") {
          node->literal = Value(false);
        } else if (name == "none" || name == "None") {
          node->literal = Value::none();
        } else {
          node->kind = ExprKind::Name;
          node->symbol = symbol(name);
          // Only the innermost macro is flagged, since the name refers to its extra arguments.
          if (!macros_.empty() && name == "varargs") macros_.back()->usesVarargs = true;
          if (!macros_.empty() && name == "kwargs") macros_.back()->usesKwargs = true;
          // Moved last, because the comparisons and the symbol lookup above still need the text.
          node->name = std::move(name);
        }
        return node;
      }
      case TokenType::String: {
        std::string value = t.text;
        advance();
        // Adjacent literals are joined as in Python: `'a' 'b'` is "ab".
        while (current().type == TokenType::String) {
          value += current().text;
          advance();
        }
        auto node = make(ExprKind::Literal, line);
        node->literal = Value(std::move(value));
        return node;
      }
      case TokenType::Integer: {
        auto node = make(ExprKind::Literal, line);
        node->literal = Value(t.integer);
        advance();
        return node;
      }
      case TokenType::Float: {
        auto node = make(ExprKind::Literal, line);
        node->literal = Value(t.number);
        advance();
        return node;
      }
      case TokenType::Operator:
        if (t.text == "(") {
          advance();
          // Empty parentheses are the empty tuple.
          if (skipOp(")")) return make(ExprKind::Tuple, line);
          auto inner = parseParenthesised(line);
          expectOp(")");
          return inner;
        }
        if (t.text == "[") {
          advance();
          auto node = make(ExprKind::List, line);
          while (!isOp("]")) {
            if (!node->children.empty()) expectOp(",");
            // A trailing comma is allowed, but `[,]` fails because an element has to come first.
            if (isOp("]")) break;
            node->children.push_back(parseExpression(true));
          }
          advance();
          return node;
        }
        if (t.text == "{") {
          advance();
          // Keys and values alternate in `children`: `{'a': 1, 'b': 2}` stores 'a', 1, 'b', 2,
          // with the keys at even indexes.
          auto node = make(ExprKind::Dict, line);
          while (!isOp("}")) {
            if (!node->children.empty()) expectOp(",");
            if (isOp("}")) break;
            node->children.push_back(parseExpression(true));
            expectOp(":");
            node->children.push_back(parseExpression(true));
          }
          advance();
          return node;
        }
        break;
      default:
        break;
    }
    // The cursor has not moved on the paths that lead here, so the message and its line both refer
    // to `t`.
    fail("unexpected " + describe(t));
  }

  ExprPtr parseParenthesised(int line) {
    std::vector<ExprPtr> items;
    // As in `parseTuple`, the comma decides: `(a)` is just `a` and `(a,)` a tuple of one. The
    // caller consumes both brackets.
    bool sawComma = false;
    items.push_back(parseExpression(true));
    while (skipOp(",")) {
      sawComma = true;
      if (isOp(")")) break;
      items.push_back(parseExpression(true));
    }
    if (!sawComma) return std::move(items.front());
    auto tuple = make(ExprKind::Tuple, line);
    tuple->children = std::move(items);
    return tuple;
  }

  ExprPtr parsePostfix(ExprPtr node) {
    // Each turn wraps what was read so far, so `a.b[0](x)` is a call on the item 0 of the
    // attribute `b` of `a`.
    while (true) {
      if (isOp(".") || isOp("[")) {
        node = parseSubscript(std::move(node));
      } else if (isOp("(")) {
        node = parseCallExpression(std::move(node));
      } else {
        return node;
      }
    }
  }

  ExprPtr parseFilterExpression(ExprPtr node) {
    // Runs after the postfix forms, so filters and tests see the finished operand. Of those forms
    // only a call can still follow: `x|f(1)(2)` calls the result of the filter.
    while (true) {
      if (isOp("|")) {
        node = parseFilterChain(std::move(node));
      } else if (isName("is")) {
        node = parseTest(std::move(node));
      } else if (isOp("(")) {
        node = parseCallExpression(std::move(node));
      } else {
        return node;
      }
    }
  }

  ExprPtr parseSubscript(ExprPtr node) {
    DepthGuard guard(*this);
    int line = current().line;
    if (skipOp(".")) {
      if (current().type == TokenType::Name) {
        auto attr = make(ExprKind::Attribute, line);
        attr->name = current().text;
        advance();
        attr->children.push_back(std::move(node));
        return attr;
      }
      // `x.0` becomes the same node as `x[0]`, an Item with an integer literal.
      if (current().type == TokenType::Integer) {
        auto item = make(ExprKind::Item, line);
        auto index = make(ExprKind::Literal, line);
        index->literal = Value(current().integer);
        advance();
        item->children.push_back(std::move(node));
        item->children.push_back(std::move(index));
        return item;
      }
      fail("expected a name or number after '.'");
    }
    expectOp("[");
    if (skipOp("]")) {
      // `x[]` looks up the empty tuple, as Jinja reads it: undefined for every value.
      auto item = make(ExprKind::Item, line);
      item->children.push_back(std::move(node));
      item->children.push_back(make(ExprKind::Tuple, line));
      return item;
    }
    auto subscript = parseSubscribed(std::move(node), line);
    expectOp("]");
    return subscript;
  }

  ExprPtr parseSubscribed(ExprPtr target, int line) {
    // Children of a Slice are target, start, stop and step, with null for an omitted part: `x[1:]`
    // has start 1 and two nulls, `x[::2]` has only the step. Without a colon the result is an
    // Item.
    ExprPtr start;
    if (!isOp(":")) {
      start = parseExpression(true);
      if (!isOp(":")) {
        auto item = make(ExprKind::Item, line);
        item->children.push_back(std::move(target));
        item->children.push_back(std::move(start));
        return item;
      }
    }
    advance();  // ':'
    ExprPtr stop;
    ExprPtr step;
    if (!isOp("]") && !isOp(",") && !isOp(":")) stop = parseExpression(true);
    if (skipOp(":")) {
      if (!isOp("]") && !isOp(",")) step = parseExpression(true);
    }
    auto slice = make(ExprKind::Slice, line);
    slice->children.push_back(std::move(target));
    slice->children.push_back(std::move(start));
    slice->children.push_back(std::move(stop));
    slice->children.push_back(std::move(step));
    return slice;
  }

  void parseArguments(Expr& node) {
    expectOp("(");
    // A separate flag is needed because `children` already holds the callee or the input, so it is
    // not empty before the first argument.
    bool first = true;
    while (!isOp(")")) {
      if (!first) expectOp(",");
      first = false;
      if (isOp(")")) break;
      // Looks ahead for a single `=`. The lexer makes `==` one token, so `f(a == 1)` passes a
      // positional argument.
      if (current().type == TokenType::Name && peek().type == TokenType::Operator && peek().text == "=") {
        std::string name = current().text;
        advance();
        advance();
        node.named.emplace_back(std::move(name), parseExpression(true));
      } else {
        if (!node.named.empty()) fail("positional argument after a named one");
        // Positional arguments follow the callee or input at index 0, so the first one is at index
        // 1.
        node.children.push_back(parseExpression(true));
      }
    }
    advance();
  }

  ExprPtr parseCallExpression(ExprPtr callee) {
    DepthGuard guard(*this);
    auto call = make(ExprKind::Call, current().line);
    call->children.push_back(std::move(callee));
    parseArguments(*call);
    return call;
  }

  std::string parseDottedName() {
    std::string name = expectName();
    // The dot is taken only with a name behind it; dotted parts become one name such as "a.b", not
    // an attribute lookup.
    while (isOp(".") && peek().type == TokenType::Name) {
      advance();
      name += "." + expectName();
    }
    return name;
  }

  // One or more `| name(args)`; with `first` the chain starts without a `|` (filter blocks).
  ExprPtr parseFilterChain(ExprPtr input, bool first = false) {
    while (first || isOp("|")) {
      // Released at the end of each turn, so the length of a chain does not add to the depth.
      DepthGuard guard(*this);
      if (!first) advance();
      first = false;
      auto filter = make(ExprKind::Filter, current().line);
      filter->name = parseDottedName();
      // The previous result is the input at index 0, so `x|a|b(1)` is b applied to a(x), with 1 as
      // the argument.
      filter->children.push_back(std::move(input));
      if (isOp("(")) parseArguments(*filter);
      input = std::move(filter);
    }
    return input;
  }

  ExprPtr parseTest(ExprPtr input) {
    DepthGuard guard(*this);
    int line = current().line;
    advance();  // 'is'
    // `x is not defined` is built as Not around the test, so the Test node itself carries no
    // negation.
    bool negated = skipName("not");
    auto test = make(ExprKind::Test, line);
    test->name = parseDottedName();
    test->children.push_back(std::move(input));
    const Token& t = current();
    // An argument can also stand without brackets, as in `x is divisibleby 3`. `else`, `or` and
    // `and` are not taken as one, so `x is defined and y` goes on as a logical expression.
    if (isOp("(")) {
      parseArguments(*test);
    } else if ((t.type == TokenType::Name || t.type == TokenType::String || t.type == TokenType::Integer ||
                t.type == TokenType::Float || isOp("(") || isOp("[") || isOp("{")) &&
               !isName("else") && !isName("or") && !isName("and")) {
      if (isName("is")) fail("You cannot chain multiple tests with is");
      // Takes a single operand without operators or filters, so in `x is divisibleby 3 + 1` the 1
      // is added to the test's result.
      auto argument = parsePostfix(parsePrimary());
      test->children.push_back(std::move(argument));
    }
    if (!negated) return test;
    auto node = make(ExprKind::Not, line);
    node->children.push_back(std::move(test));
    return node;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  int maxDepth_;
  int depth_ = 0;
  int loopDepth_ = 0;
  std::vector<Stmt*> macros_;  // the macros being parsed, innermost last
  std::unique_ptr<Program> program_;
  // Maps each name to its index in the program's symbol list; `symbol` extends both together.
  std::unordered_map<std::string, int> symbols_;
};

}  // namespace

// Errors from the lexer and the parser both reach the caller as exceptions, so no partial tree is
// returned. Even an empty template needs a `maxDepth` of 1, because its body counts as a level.
std::unique_ptr<Program> parseTemplate(std::string_view source, int maxDepth) {
  return Parser(tokenize(source), maxDepth).run();
}

}  // namespace kivo::kit_local_lm_template::detail
