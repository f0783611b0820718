#pragma once

// The parsed form of a template. Internal to the engine.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KitLocalLMTemplate/Value.hpp"

namespace kivo::kit_local_lm_template::detail {

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

enum class ExprKind : std::uint8_t {
  Literal,
  Name,
  List,
  Tuple,
  Dict,  // children: key, value, key, value, ...
  Attribute,
  Item,
  Slice,   // children: target, start, stop, step (null when left out)
  Call,    // children: callee, positional arguments...; named in `named`
  Filter,  // children: input, arguments...; `name`
  Test,    // children: input, arguments...; `name`
  Not,
  Negate,
  Plus,
  Binary,   // two operands; `+` takes every operand of a run of `+`
  Compare,  // children: operands; `ops` between them (a < b < c is a < b and b < c)
  And,
  Or,
  Conditional,  // children: condition, then, else (null when left out)
};

enum class BinaryOp : std::uint8_t {
  Add,
  Subtract,
  Multiply,
  Divide,
  FloorDivide,
  Modulo,
  Power,
  Concat,
  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  In,
  NotIn,
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  BinaryOp op = BinaryOp::Add;
  int line = 0;
  int symbol = -1;   // a name's slot in the template's symbol table
  std::string name;  // a name, an attribute, a filter or a test
  Value literal;
  std::vector<ExprPtr> children;
  std::vector<BinaryOp> ops;
  std::vector<std::pair<std::string, ExprPtr>> named;
};

enum class StmtKind : std::uint8_t {
  Text,
  Output,
  If,
  For,
  Set,       // `set` of a name, a tuple of names or a namespace attribute
  SetBlock,  // `set x %}...{% endset`
  Macro,
  CallBlock,
  FilterBlock,
  Break,
  Continue,
  Scope,  // a body run as it stands (`generation` blocks)
};

struct MacroParameter {
  int symbol = -1;
  std::string name;
  ExprPtr defaultValue;
};

struct Stmt {
  StmtKind kind = StmtKind::Text;
  int line = 0;
  std::string text;
  ExprPtr expr;                                    // output, for's iterable, set's value, call's call
  ExprPtr filter;                                  // for's `if` filter, filter block's filter
  std::vector<std::pair<ExprPtr, Body>> branches;  // if / elif
  Body body;
  Body elseBody;
  std::vector<int> targets;  // for / set names (symbols)
  std::vector<std::string> targetNames;
  std::string attribute;                   // set ns.attribute
  std::vector<MacroParameter> parameters;  // macro / call parameters
  int symbol = -1;                         // macro name
  std::string name;
  bool usesCaller = false;
  bool usesVarargs = false;  // a macro whose body reads `varargs` takes extra positional arguments
  bool usesKwargs = false;   // ... and `kwargs` extra named ones
};

struct Program {
  Body body;
  std::vector<std::string> symbols;  // slot -> name
  int loopSymbol = -1;
  int callerSymbol = -1;
  int varargsSymbol = -1;
  int kwargsSymbol = -1;
};

}  // namespace kivo::kit_local_lm_template::detail
