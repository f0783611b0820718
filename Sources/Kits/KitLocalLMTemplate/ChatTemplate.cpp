/*
 * Parses a template once into a shared program, then runs it against a dict of variables. The free
 * functions build that dict from the chat arguments and pass it to `render`, which creates a new
 * interpreter for each call.
 */
#include "KitLocalLMTemplate/ChatTemplate.hpp"

#include "KitLocalLMTemplate/Interpreter.hpp"
#include "KitLocalLMTemplate/Parser.hpp"

namespace kivo::kit_local_lm_template {

// Nesting depth while parsing is bounded here, by the constructor's limits; options given later to
// `render` reach only the interpreter.
ChatTemplate::ChatTemplate(std::string_view source, const TemplateLimits& limits)
    : program_(detail::parseTemplate(source, static_cast<int>(limits.maxRecursionDepth))) {}

ChatTemplate::~ChatTemplate() = default;

std::string ChatTemplate::render(const Value& context, const RenderOptions& options) const {
  // None and undefined pass as well as a dict; a list or string throws before anything runs.
  if (!context.isDict() && !context.isNone() && !context.isUndefined()) {
    throw TemplateError("the template context must be a dict");
  }
  detail::Interpreter interpreter(*program_, options);
  return interpreter.render(context);
}

std::string renderChatTemplate(const ChatTemplate& chatTemplate, const Value& messages,
                               const std::optional<Value>& tools, bool addGenerationPrompt, const Value& extraContext,
                               const RenderOptions& options) {
  auto context = std::make_shared<DictData>();
  if (extraContext.isDict()) {
    // Copied first, so that the `set` calls below override same-named entries.
    context->entries = extraContext.dictData().entries;
  } else if (!extraContext.isNone() && !extraContext.isUndefined()) {
    throw TemplateError("the extra template context must be a dict");
  }
  context->set(Value("messages"), messages);
  // A left-out `tools` still overwrites: extra context {"tools": [x]} with no argument renders
  // with none.
  context->set(Value("tools"), tools ? *tools : Value::none());
  if (!context->find(std::string_view("documents"))) context->set(Value("documents"), Value::none());
  context->set(Value("add_generation_prompt"), Value(addGenerationPrompt));
  return chatTemplate.render(Value::dict(std::move(context)), options);
}

std::string renderChatTemplate(std::string_view templateSource, const Value& messages,
                               const std::optional<Value>& tools, bool addGenerationPrompt, const Value& extraContext,
                               const RenderOptions& options) {
  // Parses on every call, under the same limits as the render.
  ChatTemplate chatTemplate(templateSource, options.limits);
  return renderChatTemplate(chatTemplate, messages, tools, addGenerationPrompt, extraContext, options);
}

}  // namespace kivo::kit_local_lm_template
