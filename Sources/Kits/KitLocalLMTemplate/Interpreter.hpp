#pragma once

// Runs a parsed template over values. Internal to the engine.

#include <array>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KitLocalLMTemplate/Ast.hpp"
#include "KitLocalLMTemplate/ChatTemplate.hpp"
#include "KitLocalLMTemplate/Value.hpp"

namespace kivo::kit_local_lm_template {

namespace detail {
class Interpreter;
}

struct CallArguments {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> named;
};

class Callable {
 public:
  virtual ~Callable() = default;
  virtual Value call(detail::Interpreter& interpreter, CallArguments& arguments, int line) = 0;
  virtual std::string description() const = 0;
};

namespace detail {

struct Frame {
  std::vector<std::pair<int, Value>> vars;
  std::shared_ptr<Frame> parent;

  const Value* find(int symbol) const {
    for (const Frame* f = this; f; f = f->parent.get()) {
      for (const auto& [id, value] : f->vars) {
        if (id == symbol) return &value;
      }
    }
    return nullptr;
  }
  void set(int symbol, Value value) {
    for (auto& [id, existing] : vars) {
      if (id == symbol) {
        existing = std::move(value);
        return;
      }
    }
    vars.emplace_back(symbol, std::move(value));
  }
};

using FramePtr = std::shared_ptr<Frame>;

// Binds call arguments to named parameters the way Python does for the built-in filters, tests
// and methods; throws TemplateError for an unknown name or too many arguments.
class Arguments {
 public:
  Arguments(std::string_view function, CallArguments& call, std::initializer_list<std::string_view> names,
            std::size_t skipPositional = 0);
  bool has(std::size_t index) const { return given_[index]; }
  const Value& value(std::size_t index) const { return slots_[index]; }

 private:
  static constexpr std::size_t maxParameters = 4;  // the most any built-in takes
  std::array<Value, maxParameters> slots_;
  std::array<bool, maxParameters> given_{};
};

class Interpreter {
 public:
  Interpreter(const Program& program, const RenderOptions& options);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  std::string render(const Value& context);

  // ---- services for the built-ins ----
  const TemplateLimits& limits() const { return options_.limits; }
  std::chrono::system_clock::time_point now() const;
  void chargeIterations(std::size_t count);
  void checkStringSize(std::size_t bytes) const;
  void chargeBytes(std::size_t count);
  // Charges a built string's bytes or a built list's items, and passes the value on.
  Value charged(Value value);
  [[noreturn]] void fail(const std::string& message, int line) const;
  // A namespace can be made to hold itself; the render empties its namespaces when it ends.
  void trackNamespace(const Value& ns) { namespaces_.push_back(ns); }

  Value call(const Value& callee, CallArguments& arguments, int line);
  Value attribute(const Value& target, std::string_view name, int line);
  Value item(const Value& target, const Value& key, int line);
  Value applyFilter(std::string_view name, const Value& input, CallArguments& arguments, int line);
  bool applyTest(std::string_view name, const Value& input, CallArguments& arguments, int line);
  Value callMethod(const Value& target, std::string_view name, CallArguments& arguments, int line);
  bool hasMethod(const Value& target, std::string_view name) const;
  // The items a for-loop or a filter goes over: a list's items, a dict's keys, a string's scalars.
  std::vector<Value> iterate(const Value& value, int line);

  std::string toString(const Value& value) const;
  void appendString(std::string& out, const Value& value) const;
  std::string repr(const Value& value, std::uint32_t level = 0) const;
  // <0, 0, >0; throws for kinds without an order.
  int compare(const Value& a, const Value& b, int line, std::uint32_t level = 0) const;
  bool contains(const Value& container, const Value& item, int line) const;

  // Runs a macro body: a frame of its own above `closure`, output collected into a string.
  Value runMacro(const Stmt& macro, const FramePtr& closure, CallArguments& arguments, const Value& caller, int line);

 private:
  enum class Flow { Normal, Break, Continue };

  Flow exec(const Body& body, const FramePtr& frame, std::string& out);
  Flow execStatement(const Stmt& stmt, const FramePtr& frame, std::string& out);
  Flow execFor(const Stmt& stmt, const FramePtr& frame, std::string& out);
  void execSet(const Stmt& stmt, const FramePtr& frame, Value value);
  // A block's body rendered to text and run through the block's filters (set and filter blocks).
  Value renderFiltered(const Stmt& stmt, const FramePtr& frame);
  Value eval(const Expr& expr, const FramePtr& frame);
  Value evalBinary(const Expr& expr, const FramePtr& frame);
  Value evalCall(const Expr& expr, const FramePtr& frame);
  Value evalSlice(const Expr& expr, const FramePtr& frame);
  Value evalCompare(const Expr& expr, const FramePtr& frame);
  Value evalFilter(const Expr& expr, const FramePtr& frame);
  Value evalAdd(const Expr& expr, const FramePtr& frame, std::string* sink);
  void collectArguments(const Expr& expr, const FramePtr& frame, CallArguments& arguments, std::size_t first);
  void write(std::string& out, std::string_view text);
  Value lookup(const Expr& name, const FramePtr& frame) const;
  Value makeMacro(const Stmt& macro, const FramePtr& closure);

  struct DepthScope {
    DepthScope(Interpreter& i, int line) : interpreter(i) {
      if (++interpreter.depth_ > interpreter.options_.limits.maxRecursionDepth) {
        --interpreter.depth_;
        interpreter.fail("the template recurses deeper than its limit", line);
      }
    }
    ~DepthScope() { --interpreter.depth_; }
    Interpreter& interpreter;
  };

  const Program& program_;
  const RenderOptions& options_;
  std::size_t iterations_ = 0;
  std::size_t builtBytes_ = 0;
  std::size_t depth_ = 0;
  FramePtr globals_;
  std::vector<std::shared_ptr<Callable>> macros_;  // every macro made by this render
  std::vector<Value> namespaces_;                  // every namespace made by this render
};

// Python's binary operators on values; throw TemplateError for kinds that do not support them.
Value binaryOperation(BinaryOp op, const Value& a, const Value& b, const TemplateLimits& limits, int line);

}  // namespace detail
}  // namespace kivo::kit_local_lm_template
