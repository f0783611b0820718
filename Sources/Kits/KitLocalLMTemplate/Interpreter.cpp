/*
 * Runs a parsed template by walking its tree. render fills a frame of globals and hands the body
 * to exec, which steps through statements and appends text to an output string, while eval turns
 * expressions into values. Names live in a chain of frames, looked up from the innermost outward
 * and set in the current one. Break and continue travel up as a Flow result until a loop takes
 * them. Macros and captured blocks go back into exec with an output string of their own. Counters
 * of iterations, built bytes and depth span the whole run, and passing a limit ends it with a
 * TemplateError.
 */
#include "KitLocalLMTemplate/Interpreter.hpp"

#include <cassert>
#include <cmath>
#include <limits>

#include "KitLocalLMTemplate/Builtins.hpp"
#include "KitLocalLMTemplate/TemplateError.hpp"
#include "KitLocalLMTemplate/TextOps.hpp"

namespace kivo::kit_local_lm_template::detail {

namespace {

// A macro as a value: the macro's statement paired with the frame it was defined in. The body
// therefore sees the names around its definition, not those around the call.
class MacroCallable final : public Callable {
 public:
  MacroCallable(const Stmt& macro, FramePtr closure) : macro_(macro), closure_(std::move(closure)) {}

  Value call(Interpreter& interpreter, CallArguments& arguments, int line) override {
    Value caller;
    // A call block passes its body as a named argument `caller`. It is taken out here because
    // runMacro rejects keywords the macro does not declare, or puts them in `kwargs`. The erase
    // invalidates the iterator, so the loop must stop right after it. Without such an argument
    // `caller` stays undefined.
    for (auto it = arguments.named.begin(); it != arguments.named.end(); ++it) {
      if (it->first == "caller") {
        caller = std::move(it->second);
        arguments.named.erase(it);
        break;
      }
    }
    return interpreter.runMacro(macro_, closure_, arguments, caller, line);
  }

  std::string description() const override { return "<Macro '" + macro_.name + "'>"; }

  // A macro's frame holds the macro itself; the render drops every closure when it ends.
  void releaseClosure() { closure_.reset(); }

 private:
  // Refers into the parsed program, so the program has to outlive the macro.
  const Stmt& macro_;
  FramePtr closure_;
};

// The `loop` variable of a for-loop. One object serves all turns: execFor moves `index` on before
// each turn, so a copy of `loop` kept from an earlier turn shows the current position.
class LoopObject final : public Object {
 public:
  explicit LoopObject(std::shared_ptr<const std::vector<Value>> items) : items_(std::move(items)) {}

  // Zero-based position in `items_`; it must stay below the item count, since previtem and
  // nextitem index the vector from it.
  std::size_t index = 0;

  Value attribute(std::string_view name) const override {
    // Signed copies, so that the subtractions and the bounds tests below cannot wrap around.
    auto length = static_cast<std::int64_t>(items_->size());
    auto i = static_cast<std::int64_t>(index);
    if (name == "index") return Value(i + 1);
    if (name == "index0") return Value(i);
    // With 3 items, the first turn (i = 0) has revindex 3 and revindex0 2, and the last (i = 2)
    // has 1 and 0.
    if (name == "revindex") return Value(length - i);
    if (name == "revindex0") return Value(length - i - 1);
    if (name == "first") return Value(i == 0);
    if (name == "last") return Value(i == length - 1);
    if (name == "length") return Value(length);
    if (name == "depth") return Value(1);
    if (name == "depth0") return Value(0);
    // The first turn has no previous item and the last has no next one; both give an undefined
    // value instead of reading outside the vector.
    if (name == "previtem") return i > 0 ? (*items_)[index - 1] : Value();
    if (name == "nextitem") return i + 1 < length ? (*items_)[index + 1] : Value();
    // The callable takes a copy of the index, so a `cycle` stored in a variable keeps the turn it
    // was read in.
    if (name == "cycle") return Value::callable(std::make_shared<CycleCallable>(static_cast<std::size_t>(index)));
    return Value();
  }

  std::string typeName() const override {
    return "<LoopContext " + std::to_string(index + 1) + "/" + std::to_string(items_->size()) + ">";
  }

 private:
  class CycleCallable final : public Callable {
   public:
    explicit CycleCallable(std::size_t index) : index_(index) {}
    Value call(Interpreter& interpreter, CallArguments& arguments, int line) override {
      if (arguments.positional.empty()) interpreter.fail("no items for cycling given", line);
      // Wraps around the given values: at index 4 with three values, 4 % 3 = 1 picks the second.
      // The empty check above also keeps the modulus from being zero.
      return arguments.positional[index_ % arguments.positional.size()];
    }
    std::string description() const override { return "<bound method LoopContext.cycle>"; }

   private:
    std::size_t index_;
  };

  // The same vector execFor iterates, shared and const, so positions stay valid for as long as a
  // template holds on to `loop`.
  std::shared_ptr<const std::vector<Value>> items_;
};

}  // namespace

// Moves the call's values into slots numbered by their position in `names`, so `call` is used up
// afterwards. A parameter nobody passed is not an error here: its slot stays undefined and has()
// tells the caller so.
Arguments::Arguments(std::string_view function, CallArguments& call, std::initializer_list<std::string_view> names,
                     std::size_t skipPositional) {
  // The slot arrays have maxParameters entries, and every slot index below is less than
  // names.size().
  assert(names.size() <= maxParameters);
  // Taking the smaller of the two keeps the unsigned subtraction from wrapping when fewer values
  // came than are to be skipped. With 3 positional values and 1 skipped, 2 are left to bind.
  std::size_t positional = call.positional.size() - std::min(skipPositional, call.positional.size());
  if (positional > names.size()) {
    throw TemplateError(std::string(function) + "() takes at most " + std::to_string(names.size()) + " arguments (" +
                        std::to_string(positional) + " given)");
  }
  for (std::size_t i = 0; i < positional; ++i) {
    slots_[i] = std::move(call.positional[skipPositional + i]);
    given_[i] = true;
  }
  // Named values come second, so a slot already filled by position, or by the same name earlier,
  // is caught as a duplicate.
  for (auto& [name, value] : call.named) {
    std::size_t i = 0;
    for (auto n : names) {
      if (n == name) break;
      ++i;
    }
    // The search ran off the end of `names`, so no parameter has this name.
    if (i == names.size()) {
      throw TemplateError(std::string(function) + "() got an unexpected keyword argument '" + name + "'");
    }
    if (given_[i]) throw TemplateError(std::string(function) + "() got multiple values for argument '" + name + "'");
    slots_[i] = std::move(value);
    given_[i] = true;
  }
}

// Keeps references to both arguments, so the program and the options must outlive the interpreter.
Interpreter::Interpreter(const Program& program, const RenderOptions& options) : program_(program), options_(options) {}

// Breaks the reference cycles that shared pointers cannot free by themselves: a frame holds a
// macro whose closure is that same frame. It runs in the destructor so that a render ended by an
// exception is cleaned up too. The cast needs each entry of `macros_` to be a MacroCallable, as
// makeMacro adds them.
Interpreter::~Interpreter() {
  for (const auto& macro : macros_) static_cast<MacroCallable&>(*macro).releaseClosure();
  for (const auto& ns : namespaces_) ns.mutableDictData().entries.clear();
}

// Every macro has to be made here: one missing from `macros_` would keep its closure, and the
// frame that holds it, alive after the render.
Value Interpreter::makeMacro(const Stmt& macro, const FramePtr& closure) {
  auto callable = std::make_shared<MacroCallable>(macro, closure);
  macros_.push_back(callable);
  return Value::callable(std::move(callable));
}

std::chrono::system_clock::time_point Interpreter::now() const {
  // A time given in the options replaces the system clock, which makes templates that print the
  // date repeatable.
  return options_.now ? *options_.now : std::chrono::system_clock::now();
}

// Adds to a total for the whole run, not for one loop. The limit itself is still allowed: with a
// limit of 10, the tenth iteration passes and the eleventh throws.
void Interpreter::chargeIterations(std::size_t count) {
  iterations_ += count;
  if (iterations_ > options_.limits.maxLoopIterations) {
    throw TemplateError("the template runs more loop iterations than its limit");
  }
}

// Tests one string's size against the output limit and counts nothing, so it can be asked before
// the string is built.
void Interpreter::checkStringSize(std::size_t bytes) const {
  if (bytes > options_.limits.maxOutputBytes) throw TemplateError("the template's output exceeds its size limit");
}

void Interpreter::fail(const std::string& message, int line) const { throw TemplateError(message, line); }

// Counts text as it is built, whether or not it reaches the output. This bounds templates that
// keep making and dropping strings, which a limit on output size alone would not stop.
void Interpreter::chargeBytes(std::size_t count) {
  builtBytes_ += count;
  if (builtBytes_ > options_.limits.maxBuiltBytes) throw TemplateError("the template builds more text than its limit");
}

Value Interpreter::charged(Value value) {
  if (value.isString()) {
    chargeBytes(value.asString().size());
  } else if (value.isList()) {
    // A built list costs one iteration per item, so making long lists draws on the same budget as
    // looping. Other kinds pass through uncharged.
    chargeIterations(value.items().size());
  }
  return value;
}

void Interpreter::write(std::string& out, std::string_view text) {
  // The size limit applies to the string being written, which may be a captured block or a macro's
  // result, while the byte total is shared. Ten bytes captured by a set block and then printed are
  // charged twice, 20 in all.
  if (out.size() + text.size() > options_.limits.maxOutputBytes) {
    throw TemplateError("the template's output exceeds its size limit");
  }
  chargeBytes(text.size());
  out.append(text);
}

// Needs a dict as `context`. The counters are not reset here, so the limits cover everything one
// interpreter runs.
std::string Interpreter::render(const Value& context) {
  globals_ = std::make_shared<Frame>();
  const auto& entries = context.dictData();
  // Symbols are indices into the program's name table, so only names the template mentions are
  // looked up. The context comes first, which lets a caller's value hide a built-in of the same
  // name. A name found in neither gets no entry and reads as undefined.
  for (std::size_t symbol = 0; symbol < program_.symbols.size(); ++symbol) {
    const std::string& name = program_.symbols[symbol];
    if (const Value* value = entries.find(std::string_view(name))) {
      globals_->vars.emplace_back(static_cast<int>(symbol), *value);
    } else if (auto builtin = builtinGlobal(name); !builtin.isUndefined()) {
      globals_->vars.emplace_back(static_cast<int>(symbol), std::move(builtin));
    }
  }
  // The template's own assignments go to a second frame above the globals, so they hide a global
  // without overwriting it.
  auto root = std::make_shared<Frame>();
  root->parent = globals_;
  std::string out;
  exec(program_.body, root, out);
  return out;
}

Interpreter::Flow Interpreter::exec(const Body& body, const FramePtr& frame, std::string& out) {
  for (const auto& stmt : body) {
    // Plain text is written at once, without opening a depth level for it.
    if (stmt->kind == StmtKind::Text) {
      write(out, stmt->text);
      continue;
    }
    Flow flow = execStatement(*stmt, frame, out);
    // A break or continue skips the rest of this body and goes up to the enclosing loop.
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

// Runs one statement and reports how it ended. Every call counts as one level of depth, so nested
// blocks and recursive macros meet the recursion limit before the native stack grows too deep.
Interpreter::Flow Interpreter::execStatement(const Stmt& stmt, const FramePtr& frame, std::string& out) {
  DepthScope depth(*this, stmt.line);
  switch (stmt.kind) {
    case StmtKind::Text:
      write(out, stmt.text);
      return Flow::Normal;
    case StmtKind::Output: {
      // A printed sum goes straight to `out`, piece by piece, instead of being joined into a
      // temporary string first.
      if (stmt.expr->kind == ExprKind::Binary && stmt.expr->op == BinaryOp::Add) {
        evalAdd(*stmt.expr, frame, &out);
        return Flow::Normal;
      }
      Value value = eval(*stmt.expr, frame);
      if (value.isString()) {
        write(out, value.asString());
      } else {
        write(out, toString(value));
      }
      return Flow::Normal;
    }
    case StmtKind::If:
      for (const auto& [condition, body] : stmt.branches) {
        // Branches run in the current frame, not a new one, so a variable set inside an `if` is
        // still there after it.
        if (eval(*condition, frame).truthy()) return exec(body, frame, out);
      }
      return exec(stmt.elseBody, frame, out);
    case StmtKind::For:
      return execFor(stmt, frame, out);
    case StmtKind::Set:
      execSet(stmt, frame, eval(*stmt.expr, frame));
      return Flow::Normal;
    case StmtKind::SetBlock:
      execSet(stmt, frame, renderFiltered(stmt, frame));
      return Flow::Normal;
    case StmtKind::Macro:
      // The macro keeps the frame itself, not a copy, so it also sees variables set there after
      // its definition.
      frame->set(stmt.symbol, makeMacro(stmt, frame));
      return Flow::Normal;
    // The block acts as an unnamed macro: its body is passed as `caller` and closes over this
    // frame, so it reads the variables around the block even when the called macro runs it. Child
    // 0 is the callee and the arguments start at child 1.
    case StmtKind::CallBlock: {
      const Expr& callExpr = *stmt.expr;
      Value callee = eval(*callExpr.children[0], frame);
      CallArguments arguments;
      collectArguments(callExpr, frame, arguments, 1);
      arguments.named.emplace_back("caller", makeMacro(stmt, frame));
      Value result = call(callee, arguments, stmt.line);
      write(out, toString(result));
      return Flow::Normal;
    }
    case StmtKind::FilterBlock: {
      // The block writes what its filters give unconverted, as Jinja does: text only.
      Value filtered = renderFiltered(stmt, frame);
      if (!filtered.isString()) fail("sequence item: expected str instance, " + typeName(filtered) + " found", stmt.line);
      write(out, filtered.asString());
      return Flow::Normal;
    }
    case StmtKind::Break:
      return Flow::Break;
    case StmtKind::Continue:
      return Flow::Continue;
    // Names set in the body go to a frame of their own and vanish at the end, while outer names
    // stay readable through the parent.
    case StmtKind::Scope: {
      auto inner = std::make_shared<Frame>();
      inner->parent = frame;
      return exec(stmt.body, inner, out);
    }
  }
  return Flow::Normal;
}

Value Interpreter::renderFiltered(const Stmt& stmt, const FramePtr& frame) {
  std::string captured;
  // Captures the body into a separate string but runs it in the caller's frame, so variables set
  // inside the block outlive it.
  exec(stmt.body, frame, captured);
  Value result(std::move(captured));
  // The chain is parsed innermost last: `| a | b` is b(a(text)).
  std::vector<const Expr*> chain;
  for (const Expr* e = stmt.filter.get(); e && e->kind == ExprKind::Filter; e = e->children[0].get()) {
    chain.push_back(e);
  }
  // The walk collected the outermost filter first, so going backwards applies them in written
  // order. Child 0 of each filter is the link to the next one in, hence arguments from child 1.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    CallArguments arguments;
    collectArguments(**it, frame, arguments, 1);
    result = applyFilter((*it)->name, result, arguments, (*it)->line);
  }
  return result;
}

// Stores a value that is already computed, in one of three ways: into a namespace's attribute,
// into one name, or spread over several names.
void Interpreter::execSet(const Stmt& stmt, const FramePtr& frame, Value value) {
  if (!stmt.attribute.empty()) {
    // The lookup goes through the parent frames, and the entry is changed in place. This is how a
    // loop body can change something that lasts beyond its turn; a plain `set` there only reaches
    // the turn's own frame.
    const Value* target = frame->find(stmt.targets[0]);
    if (!target || !target->isDict() || !target->dictData().isNamespace) {
      fail("cannot assign attribute on non-namespace object", stmt.line);
    }
    target->mutableDictData().set(Value(stmt.attribute), std::move(value));
    return;
  }
  if (stmt.targets.size() == 1) {
    frame->set(stmt.targets[0], std::move(value));
    return;
  }
  auto items = iterate(value, stmt.line);
  // Counts must match exactly, and this is checked before the first name is set: 3 items for 2
  // targets fail and assign nothing.
  if (items.size() != stmt.targets.size()) {
    fail("cannot unpack " + std::to_string(items.size()) + " values into " + std::to_string(stmt.targets.size()),
         stmt.line);
  }
  for (std::size_t i = 0; i < items.size(); ++i) frame->set(stmt.targets[i], std::move(items[i]));
}

// Works in two passes: the filter first picks the items, then the body runs over those kept. The
// number of items must be known before the first turn, because `loop.length`, `loop.last` and
// `loop.revindex` depend on it.
Interpreter::Flow Interpreter::execFor(const Stmt& stmt, const FramePtr& frame, std::string& out) {
  Value iterable = eval(*stmt.expr, frame);
  if (iterable.isNone() || iterable.isNumber() || iterable.isCallable()) {
    fail("'" + typeName(iterable) + "' object is not iterable", stmt.line);
  }
  // Each turn of the loop has a frame of its own: what the body sets lasts until the next turn.
  FramePtr loopFrame;
  // Prepares the frame for one item and sets the loop's targets in it, unpacking the item when
  // there are several.
  auto bind = [&](const Value& item) {
    // A count of one means that only this function holds the frame, so it can be reused. A macro
    // defined in the last turn holds it as its closure; clearing it then would take the variables
    // away from that macro, so a new frame is made instead.
    if (loopFrame && loopFrame.use_count() == 1) {
      loopFrame->vars.clear();  // nothing (no macro) holds on to the last turn's frame
    } else {
      loopFrame = std::make_shared<Frame>();
      loopFrame->parent = frame;
    }
    if (stmt.targets.size() == 1) {
      loopFrame->set(stmt.targets[0], item);
      return;
    }
    auto parts = iterate(item, stmt.line);
    if (parts.size() != stmt.targets.size()) {
      fail("cannot unpack " + std::to_string(parts.size()) + " values into " + std::to_string(stmt.targets.size()),
           stmt.line);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) loopFrame->set(stmt.targets[i], std::move(parts[i]));
  };
  std::vector<Value> items = iterate(iterable, stmt.line);
  if (stmt.filter) {
    std::vector<Value> kept;
    for (auto& item : items) {
      // Testing an item costs an iteration and running the body for it costs another: 5 items of
      // which 3 are kept charge 5 + 3 = 8. A filter that keeps nothing is thus still bounded.
      chargeIterations(1);
      bind(item);
      if (eval(*stmt.filter, loopFrame).truthy()) kept.push_back(std::move(item));
    }
    items = std::move(kept);
  }
  // The else body runs when there was nothing to loop over, also when the filter dropped every
  // item. It runs in the outer frame, and its Flow is passed on, so a break there ends the
  // enclosing loop.
  if (items.empty()) return exec(stmt.elseBody, frame, out);
  auto shared = std::make_shared<const std::vector<Value>>(std::move(items));
  auto loop = std::make_shared<LoopObject>(shared);
  Value loopValue = Value::object(loop);
  for (std::size_t i = 0; i < shared->size(); ++i) {
    chargeIterations(1);
    loop->index = i;
    bind((*shared)[i]);
    // Has to follow bind, which clears or replaces the frame; set earlier, `loop` would be lost.
    loopFrame->set(program_.loopSymbol, loopValue);
    Flow flow = exec(stmt.body, loopFrame, out);
    // Continue needs no test: it has already cut the body short, and the next turn simply starts.
    // Neither result leaves this loop, which reports Normal.
    if (flow == Flow::Break) break;
  }
  return Flow::Normal;
}

Value Interpreter::runMacro(const Stmt& macro, const FramePtr& closure, CallArguments& arguments, const Value& caller,
                            int line) {
  // Counted at the caller's line, so a macro that calls itself without end stops with an error
  // that points at the call.
  DepthScope depth(*this, line);
  auto frame = std::make_shared<Frame>();
  frame->parent = closure;
  std::size_t count = macro.parameters.size();
  // Extra arguments go to `varargs` / `kwargs` only for a macro that reads them, as in Jinja.
  if (arguments.positional.size() > count && !macro.usesVarargs) {
    fail("macro '" + macro.name + "' takes not more than " + std::to_string(count) + " argument(s)", line);
  }
  // Marks the parameters that have a value. Positional arguments fill it first, then named ones,
  // and what is still unmarked gets its default.
  std::vector<bool> bound(count, false);
  std::vector<Value> varargs;
  for (std::size_t i = 0; i < arguments.positional.size(); ++i) {
    if (i < count) {
      frame->vars.emplace_back(macro.parameters[i].symbol, std::move(arguments.positional[i]));
      bound[i] = true;
    } else {
      varargs.push_back(std::move(arguments.positional[i]));
    }
  }
  std::vector<std::pair<Value, Value>> kwargs;
  for (auto& [name, value] : arguments.named) {
    bool matched = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (macro.parameters[i].name == name) {
        if (bound[i]) fail("macro '" + macro.name + "' got multiple values for argument '" + name + "'", line);
        frame->vars.emplace_back(macro.parameters[i].symbol, std::move(value));
        bound[i] = true;
        matched = true;
        break;
      }
    }
    if (!matched) {
      if (!macro.usesKwargs) fail("macro '" + macro.name + "' takes no keyword argument '" + name + "'", line);
      kwargs.emplace_back(Value(name), std::move(value));
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (bound[i]) continue;
    const auto& parameter = macro.parameters[i];
    // Defaults are evaluated on each call, in the macro's own frame and in order. For `macro m(a,
    // b=a)`, calling m(1) has `a` bound by then, so `b` becomes 1. A parameter without a default
    // is set to undefined, which hides an outer variable of the same name.
    frame->vars.emplace_back(parameter.symbol, parameter.defaultValue ? eval(*parameter.defaultValue, frame) : Value());
  }
  frame->set(program_.varargsSymbol, Value::tuple(std::move(varargs)));
  frame->set(program_.kwargsSymbol, Value::dict(std::move(kwargs)));
  // Set only when a caller was given; otherwise the name is looked up through the closure like any
  // other.
  if (!caller.isUndefined()) frame->set(program_.callerSymbol, caller);
  // The body writes to a string of its own, and that text is the result of the call.
  std::string out;
  exec(macro.body, frame, out);
  return Value(std::move(out));
}

Value Interpreter::lookup(const Expr& name, const FramePtr& frame) const {
  if (const Value* value = frame->find(name.symbol)) return *value;
  // An unknown name is not an error by itself; the operation that uses the value decides whether
  // undefined is allowed.
  return Value();
}

// Evaluates one expression. The first switch answers the short kinds directly; the rest open a
// depth level and go on to the second switch.
Value Interpreter::eval(const Expr& expr, const FramePtr& frame) {
  switch (expr.kind) {
    case ExprKind::Literal:
      return expr.literal;
    case ExprKind::Name:
      return lookup(expr, frame);
    case ExprKind::Attribute: {
      Value target = eval(*expr.children[0], frame);
      if (target.isUndefined()) fail(undefinedDescription(*expr.children[0]) + " is undefined", expr.line);
      return attribute(target, expr.name, expr.line);
    }
    case ExprKind::Item: {
      Value target = eval(*expr.children[0], frame);
      if (target.isUndefined()) fail(undefinedDescription(*expr.children[0]) + " is undefined", expr.line);
      Value key = eval(*expr.children[1], frame);
      return item(target, key, expr.line);
    }
    case ExprKind::Not:
      return Value(!eval(*expr.children[0], frame).truthy());
    case ExprKind::And: {
      Value left = eval(*expr.children[0], frame);
      // And and Or give back the operand that decided the result, not a boolean, and skip the
      // right side when the left one settles it. That makes `name or 'x'` work as a fallback.
      if (!left.truthy()) return left;
      return eval(*expr.children[1], frame);
    }
    case ExprKind::Or: {
      Value left = eval(*expr.children[0], frame);
      if (left.truthy()) return left;
      return eval(*expr.children[1], frame);
    }
    case ExprKind::Conditional: {
      if (eval(*expr.children[0], frame).truthy()) return eval(*expr.children[1], frame);
      // Child 2 is the else part and may be null: `a if c` without an else gives undefined when
      // `c` is false.
      if (expr.children[2]) return eval(*expr.children[2], frame);
      return Value();
    }
    default:
      break;
  }
  DepthScope depth(*this, expr.line);
  switch (expr.kind) {
    case ExprKind::List:
    case ExprKind::Tuple: {
      std::vector<Value> items;
      items.reserve(expr.children.size());
      for (const auto& child : expr.children) items.push_back(eval(*child, frame));
      return expr.kind == ExprKind::List ? Value::list(std::move(items)) : Value::tuple(std::move(items));
    }
    case ExprKind::Dict: {
      auto data = std::make_shared<DictData>();
      // Children alternate between key and value, so {'a': 1, 'b': 2} has four, with keys at 0 and
      // 2. Lists and dicts are refused as keys, as in Python, while a tuple passes.
      for (std::size_t i = 0; i + 1 < expr.children.size(); i += 2) {
        Value key = eval(*expr.children[i], frame);
        if (key.isList() && !key.listData().isTuple) fail("unhashable type: 'list'", expr.line);
        if (key.isDict()) fail("unhashable type: 'dict'", expr.line);
        data->set(std::move(key), eval(*expr.children[i + 1], frame));
      }
      return Value::dict(std::move(data));
    }
    case ExprKind::Slice:
      return evalSlice(expr, frame);
    case ExprKind::Call:
      return evalCall(expr, frame);
    case ExprKind::Filter:
      return evalFilter(expr, frame);
    case ExprKind::Test: {
      Value input = eval(*expr.children[0], frame);
      CallArguments arguments;
      collectArguments(expr, frame, arguments, 1);
      return Value(applyTest(expr.name, input, arguments, expr.line));
    }
    case ExprKind::Negate:
    case ExprKind::Plus: {
      Value operand = eval(*expr.children[0], frame);
      if (operand.isUndefined()) fail("'" + expr.children[0]->name + "' is undefined", expr.line);
      if (!operand.isNumber())
        fail("bad operand type for unary " + std::string(expr.kind == ExprKind::Negate ? "-" : "+") + ": '" +
                 typeName(operand) + "'",
             expr.line);
      // Unary plus turns a boolean into its integer, so +true is 1; other numbers come back
      // unchanged.
      if (expr.kind == ExprKind::Plus) return operand.isBool() ? Value(operand.asInt()) : operand;
      if (operand.isFloat()) return Value(-operand.asFloat());
      // The smallest 64-bit integer has no positive counterpart, and negating it would be
      // undefined behaviour in C++.
      if (operand.asInt() == std::numeric_limits<std::int64_t>::min()) fail("integer overflow", expr.line);
      return Value(-operand.asInt());
    }
    case ExprKind::Binary:
      return evalBinary(expr, frame);
    case ExprKind::Compare:
      return evalCompare(expr, frame);
    default:
      fail("unsupported expression", expr.line);
  }
}

// Adds all operands from left to right. With a `sink` the sum is written there and the returned
// value is only an undefined placeholder; without one the sum itself is returned.
Value Interpreter::evalAdd(const Expr& expr, const FramePtr& frame, std::string* sink) {
  // `a + b + c` is one node with every operand. A run of strings is joined once, or written
  // straight into `sink` when the sum is printed; a string plus anything else is an error anyway.
  const auto& operands = expr.children;
  Value accumulated = eval(*operands[0], frame);
  auto failUndefined = [&](std::size_t index) {
    fail(undefinedDescription(*operands[index]) + " is undefined", expr.line);
  };
  if (accumulated.isString()) {
    std::string joined;
    if (sink) {
      write(*sink, accumulated.asString());
    } else {
      joined = accumulated.asString();
    }
    for (std::size_t i = 1; i < operands.size(); ++i) {
      Value next = eval(*operands[i], frame);
      if (!next.isString()) {
        if (next.isUndefined()) failUndefined(i);
        // Called for the error it raises on a string plus another kind; its result is not used.
        binaryOperation(BinaryOp::Add, Value(std::string()), next, options_.limits, expr.line);
      }
      if (sink) {
        write(*sink, next.asString());
      } else {
        // Tested before appending, so the joined string does not grow past the limit.
        checkStringSize(joined.size() + next.asString().size());
        joined += next.asString();
      }
    }
    if (sink) return Value();
    // Charged once for the finished string. Three strings of 4 bytes cost 12; adding them pair by
    // pair would have cost 8 + 12 = 20.
    chargeBytes(joined.size());
    return Value(std::move(joined));
  }
  if (accumulated.isUndefined()) failUndefined(0);
  for (std::size_t i = 1; i < operands.size(); ++i) {
    Value next = eval(*operands[i], frame);
    if (next.isUndefined()) failUndefined(i);
    // Without a leading string each partial sum is a value of its own and is charged as such, so
    // long chains of list additions count every list built on the way.
    accumulated = charged(binaryOperation(BinaryOp::Add, accumulated, next, options_.limits, expr.line));
  }
  if (sink) {
    appendString(*sink, accumulated);
    if (sink->size() > options_.limits.maxOutputBytes)
      throw TemplateError("the template's output exceeds its size limit");
    return Value();
  }
  return accumulated;
}

Value Interpreter::evalBinary(const Expr& expr, const FramePtr& frame) {
  if (expr.op == BinaryOp::Add) return evalAdd(expr, frame, nullptr);
  Value left = eval(*expr.children[0], frame);
  Value right = eval(*expr.children[1], frame);
  // `~` turns both sides into text and is handled before the undefined check below, so unlike the
  // other operators it accepts an undefined operand.
  if (expr.op == BinaryOp::Concat) {
    std::string joined = toString(left);
    if (right.isString()) {
      joined += right.asString();
    } else {
      joined += toString(right);
    }
    checkStringSize(joined.size());
    chargeBytes(joined.size());
    return Value(std::move(joined));
  }
  if (left.isUndefined() || right.isUndefined()) {
    // When both sides are undefined, the left one is named in the error.
    const Expr& culprit = left.isUndefined() ? *expr.children[0] : *expr.children[1];
    fail(undefinedDescription(culprit) + " is undefined", expr.line);
  }
  return charged(binaryOperation(expr.op, left, right, options_.limits, expr.line));
}

// Evaluates a chain such as `a < b < c` as Python does: each neighbouring pair must hold, and the
// first false one ends it without evaluating the operands after it.
Value Interpreter::evalCompare(const Expr& expr, const FramePtr& frame) {
  Value left = eval(*expr.children[0], frame);
  for (std::size_t i = 0; i < expr.ops.size(); ++i) {
    Value right = eval(*expr.children[i + 1], frame);
    bool result = false;
    switch (expr.ops[i]) {
      case BinaryOp::Equal:
        result = left == right;
        break;
      case BinaryOp::NotEqual:
        result = !(left == right);
        break;
      case BinaryOp::Less:
        result = compare(left, right, expr.line) < 0;
        break;
      case BinaryOp::LessEqual:
        result = compare(left, right, expr.line) <= 0;
        break;
      case BinaryOp::Greater:
        result = compare(left, right, expr.line) > 0;
        break;
      case BinaryOp::GreaterEqual:
        result = compare(left, right, expr.line) >= 0;
        break;
      case BinaryOp::In:
      case BinaryOp::NotIn:
        // Searching a list is charged for its full length up front, even if the item is found
        // early.
        if (right.isList()) chargeIterations(right.items().size());
        // contains gives true when the item is present. Comparing that with whether the operator
        // is `in` flips it for `not in`: an absent item gives false == false, which is true.
        result = contains(right, left, expr.line) == (expr.ops[i] == BinaryOp::In);
        break;
      default:
        break;
    }
    if (!result) return Value(false);
    // The right operand becomes the left one of the next pair, so in `1 < f() < 9` the middle is
    // evaluated only once.
    left = std::move(right);
  }
  return Value(true);
}

// Evaluates positional arguments, then named ones, and appends them in order. `first` skips the
// children that are not arguments, such as the callee or a filter's input, and must not exceed the
// number of children.
void Interpreter::collectArguments(const Expr& expr, const FramePtr& frame, CallArguments& arguments,
                                   std::size_t first) {
  arguments.positional.reserve(expr.children.size() - first);
  for (std::size_t i = first; i < expr.children.size(); ++i)
    arguments.positional.push_back(eval(*expr.children[i], frame));
  for (const auto& [name, value] : expr.named) arguments.named.emplace_back(name, eval(*value, frame));
}

Value Interpreter::evalCall(const Expr& expr, const FramePtr& frame) {
  const Expr& calleeExpr = *expr.children[0];
  if (calleeExpr.kind == ExprKind::Attribute) {
    // obj.method(...) runs the method without making a bound method first
    Value target = eval(*calleeExpr.children[0], frame);
    if (target.isUndefined()) fail(undefinedDescription(*calleeExpr.children[0]) + " is undefined", expr.line);
    // Methods are tried before attributes, so a built-in method wins over an entry of the same
    // name in the target.
    if (hasMethod(target, calleeExpr.name)) {
      CallArguments arguments;
      collectArguments(expr, frame, arguments, 1);
      return charged(callMethod(target, calleeExpr.name, arguments, expr.line));
    }
    Value callee = attribute(target, calleeExpr.name, expr.line);
    // Tested before the arguments are evaluated, so a missing function is reported ahead of any
    // error in its arguments.
    if (callee.isUndefined()) fail(undefinedDescription(calleeExpr) + " is undefined", expr.line);
    CallArguments arguments;
    collectArguments(expr, frame, arguments, 1);
    return charged(call(callee, arguments, expr.line));
  }
  Value callee = eval(calleeExpr, frame);
  if (callee.isUndefined()) fail(undefinedDescription(calleeExpr) + " is undefined", expr.line);
  CallArguments arguments;
  collectArguments(expr, frame, arguments, 1);
  return charged(call(callee, arguments, expr.line));
}

Value Interpreter::call(const Value& callee, CallArguments& arguments, int line) {
  Callable* callable = callee.callablePointer();
  if (!callable) fail("'" + typeName(callee) + "' object is not callable", line);
  // Holds a share of the callable until the call returns, since the body may replace the value it
  // came from while the raw pointer is still in use.
  auto keepAlive = callee.asCallable();
  return callable->call(*this, arguments, line);
}

Value Interpreter::evalFilter(const Expr& expr, const FramePtr& frame) {
  Value input = eval(*expr.children[0], frame);
  CallArguments arguments;
  collectArguments(expr, frame, arguments, 1);
  return charged(applyFilter(expr.name, input, arguments, expr.line));
}

namespace {

// Python's slice indices for a sequence of `length`.
std::vector<std::size_t> sliceIndices(std::int64_t length, const Value& startValue, const Value& stopValue,
                                      const Value& stepValue, int line) {
  auto integer = [&](const Value& v, const char* what) {
    if (!v.isInt() && !v.isBool())
      throw TemplateError(std::string("slice ") + what + " must be an integer or none", line);
    return v.asInt();
  };
  std::int64_t step = stepValue.isUndefined() || stepValue.isNone() ? 1 : integer(stepValue, "step");
  if (step == 0) throw TemplateError("slice step cannot be zero", line);
  // Counts negative positions from the end, then pulls what is out of range to the nearest bound
  // for the direction. Going forward the bounds are 0 and length; going backward they are -1 and
  // length - 1, where -1 means just before the first item.
  auto clamp = [&](const Value& v, std::int64_t fallback, const char* what) {
    if (v.isUndefined() || v.isNone()) return fallback;
    std::int64_t i = integer(v, what);
    if (i < 0) {
      i += length;
      if (i < 0) i = step < 0 ? -1 : 0;
    } else if (i >= length) {
      i = step < 0 ? length - 1 : length;
    }
    return i;
  };
  std::int64_t start = clamp(startValue, step < 0 ? length - 1 : 0, "start");
  // The fallback of -1 is a bound, not a position counted from the end. A written -1 goes through
  // clamp instead: with length 5, `[:-1:-1]` has start 4 and stop -1 + 5 = 4, so it is empty.
  std::int64_t stop = clamp(stopValue, step < 0 ? -1 : length, "stop");
  std::vector<std::size_t> indices;
  if (step > 0) {
    for (std::int64_t i = start; i < stop; i += step) indices.push_back(static_cast<std::size_t>(i));
  } else {
    for (std::int64_t i = start; i > stop; i += step) indices.push_back(static_cast<std::size_t>(i));
  }
  return indices;
}

}  // namespace

Value Interpreter::evalSlice(const Expr& expr, const FramePtr& frame) {
  Value target = eval(*expr.children[0], frame);
  // A part left out is a null child and becomes undefined, which sliceIndices treats like none.
  Value start = expr.children[1] ? eval(*expr.children[1], frame) : Value();
  Value stop = expr.children[2] ? eval(*expr.children[2], frame) : Value();
  Value step = expr.children[3] ? eval(*expr.children[3], frame) : Value();
  if (target.isUndefined()) fail(undefinedDescription(*expr.children[0]) + " is undefined", expr.line);
  if (target.isList()) {
    const auto& items = target.items();
    auto indices = sliceIndices(static_cast<std::int64_t>(items.size()), start, stop, step, expr.line);
    chargeIterations(indices.size());
    std::vector<Value> picked;
    picked.reserve(indices.size());
    for (auto i : indices) picked.push_back(items[i]);
    // A slice keeps the kind of its source: a tuple gives a tuple and a list gives a list.
    return target.listData().isTuple ? Value::tuple(std::move(picked)) : Value::list(std::move(picked));
  }
  if (target.isString()) {
    const std::string& s = target.asString();
    // In ASCII text one byte is one character, so bytes can be indexed without decoding.
    if (text::isAscii(s)) {
      auto indices = sliceIndices(static_cast<std::int64_t>(s.size()), start, stop, step, expr.line);
      std::string picked;
      picked.reserve(indices.size());
      for (auto i : indices) picked.push_back(s[i]);
      return Value(std::move(picked));
    }
    // Other text is cut by Unicode scalar, not by byte. In 'héllo' the `é` takes two bytes but is
    // one position, so `[1:2]` returns it whole, and the length used for negative positions is 5,
    // not 6.
    auto scalars = text::decode(s);
    auto indices = sliceIndices(static_cast<std::int64_t>(scalars.size()), start, stop, step, expr.line);
    std::u32string picked;
    picked.reserve(indices.size());
    for (auto i : indices) picked.push_back(scalars[i]);
    return Value(text::encode(picked));
  }
  // Slicing a value that is neither a list nor a string gives undefined, not an error.
  return Value();
}

}  // namespace kivo::kit_local_lm_template::detail
