/*
 * Splits a model's streamed reply into text, reasoning, tool calls and rejected calls, appended as
 * events. Text collects in pending_ and a small state machine moves it on: plain text goes out at
 * once except for a tail that may begin a marker, while a call gathers in body_ until its end is
 * found and closeCall hands it to the reader for its format. The harmony format has its own path,
 * built on message headers and channels. A caller passes pieces to feed in order and then calls
 * finish once, which settles whatever is still held.
 */
#include "KitLocalLM/ToolCallParser.hpp"

#include <algorithm>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_local_lm {

namespace {

// Only the four blanks JSON allows between tokens, whatever the locale.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The result is a view into the argument, so it must not outlive the string behind it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The longest tail of `text` that is a proper prefix of `marker`.
std::size_t heldPrefix(std::string_view text, std::string_view marker) {
  // A whole marker is found by the callers' own search first, so only shorter tails matter. For
  // "ab</tool" and "</tool_call>" the answer is 6: those bytes wait for the next piece, because
  // once emitted as text they could not be taken back.
  const std::size_t longest = std::min(text.size(), marker.size() - 1);
  for (std::size_t n = longest; n > 0; --n) {
    if (text.substr(text.size() - n) == marker.substr(0, n)) return n;
  }
  return 0;
}

// An integer satisfies "number", but a value of kind number does not satisfy "integer". A type
// name not listed here accepts any value, so an unusual schema does not cause calls to be
// rejected.
bool matchesType(const JSONValue& value, std::string_view type) {
  if (type == "string") return value.kind() == JSONValue::Kind::string;
  if (type == "integer") return value.kind() == JSONValue::Kind::integer;
  if (type == "number") return value.kind() == JSONValue::Kind::integer || value.kind() == JSONValue::Kind::number;
  if (type == "boolean") return value.kind() == JSONValue::Kind::boolean;
  if (type == "object") return value.kind() == JSONValue::Kind::object;
  if (type == "array") return value.kind() == JSONValue::Kind::array;
  if (type == "null") return value.isNull();
  return true;
}

// The JSON type names a schema property allows ("type": "x" or ["x", "y"]).
std::vector<std::string> schemaTypes(const JSONObject* property) {
  // An empty result means the schema sets no type: validate then accepts any value, and
  // typedArgument keeps the text as it is.
  std::vector<std::string> types;
  if (!property) return types;
  const JSONValue* type = property->find("type");
  if (!type) return types;
  if (const auto* text = type->asString()) types.push_back(*text);
  if (const auto* list = type->asArray()) {
    for (const auto& entry : *list) {
      if (const auto* text = entry.asString()) types.push_back(*text);
    }
  }
  return types;
}

}  // namespace

// Parsing is switched on by the presence of a tool list, not by its length: with an empty list,
// markers are still recognised, but no name can match and no call is accepted.
ToolCallParser::ToolCallParser(ToolCallFormat format, const std::optional<std::vector<JSONObject>>& toolSpecs,
                               ToolCallRecovery recovery, ToolArgumentValidation validation)
    : format_(format), enabled_(toolSpecs.has_value()), recovery_(recovery), validation_(validation) {
  if (toolSpecs) {
    for (const JSONObject& spec : *toolSpecs) {
      // A spec may be wrapped as {"type": "function", "function": {…}} or be the function object
      // itself.
      const JSONObject* function = spec.find("function") ? spec.find("function")->asObject() : nullptr;
      const JSONObject& source = function ? *function : spec;
      const JSONValue* name = source.find("name");
      // A spec without a text name is left out, so no call can refer to it.
      if (!name || !name->asString()) continue;
      const JSONValue* parameters = source.find("parameters");
      // A tool without a parameters object gets an empty schema, which requires nothing and lets
      // any argument through.
      tools_.emplace_back(*name->asString(),
                          parameters && parameters->asObject() ? *parameters->asObject() : JSONObject{});
    }
  }
  // Each entry gives the marker that starts a call, how the call ends, the closing marker if it
  // has one, and a seed: the part of the opening marker that the body's reader needs to see again.
  // opening_ later points into this vector, so it must not change after construction.
  switch (format_) {
    case ToolCallFormat::json:
    case ToolCallFormat::glm:
      openings_.push_back({"<tool_call>", End::marker, "</tool_call>", ""});
      break;
    case ToolCallFormat::xmlFunction:
      openings_.push_back({"<tool_call>", End::marker, "</tool_call>", ""});
      // A call may come without the <tool_call> wrapper. The seed puts "<function=" back into the
      // body, where acceptXMLCall looks for it.
      openings_.push_back({"<function=", End::marker, "</function>", "<function="});
      break;
    case ToolCallFormat::llama3JSON:
      openings_.push_back({"<|python_tag|>", End::endOfReply, "", ""});
      break;
    case ToolCallFormat::mistral:
      openings_.push_back({"[TOOL_CALLS]", End::balanced, "", ""});
      break;
    case ToolCallFormat::gemma:
      openings_.push_back({"<|tool_call>", End::marker, "<tool_call|>", ""});
      break;
    case ToolCallFormat::phi4:
      // The bracket belongs to the JSON list as well as to the marker, so it is seeded back;
      // without it the list would have no start and the bracket count would never balance.
      openings_.push_back({"functools[", End::balanced, "", "["});
      openings_.push_back({"<|tool_call|>", End::marker, "<|/tool_call|>", ""});
      break;
    case ToolCallFormat::harmony:
      break;  // its own scanner (feedHarmony)
  }
  // Without tools the reply is plain text from its first byte, so the check for a reply that opens
  // with JSON is passed over.
  if (!enabled_) state_ = State::text;
}

void ToolCallParser::feed(std::string_view text, std::vector<GenerationEvent>& events) {
  if (format_ == ToolCallFormat::harmony) {
    // The channels split every reply, with tools offered or not.
    pending_ += text;
    feedHarmony(events);
    return;
  }
  // With no tools offered nothing is held back, so markers in the text reach the caller as
  // written.
  if (!enabled_) {
    if (!text.empty()) events.emplace_back(TextPiece{std::string(text)});
    return;
  }
  pending_ += text;
  // One piece can hold the end of a call, some text and the start of another call, so the states
  // run again until a pass changes neither the state nor the amount of pending text. That pass
  // needs more input to get further.
  for (;;) {
    const State before = state_;
    const std::size_t size = pending_.size();
    switch (state_) {
      case State::start: {
        const auto first = std::find_if_not(pending_.begin(), pending_.end(), isSpace);
        // Leading blanks alone decide nothing, so they stay in pending_ and go out with what
        // follows them.
        if (first == pending_.end()) return;
        // A reply that opens with a call marker ("[TOOL_CALLS]") is no bare JSON: wait until that is clear.
        const std::string_view rest(&*first, static_cast<std::size_t>(pending_.end() - first));
        bool marker = false;
        for (const auto& opening : openings_) {
          if (rest.starts_with(opening.marker)) marker = true;
          // What has come so far could still grow into this marker, so the choice waits. For
          // Mistral a lone "[" may begin "[TOOL_CALLS]" or a bare JSON list; "[{" settles it as
          // the list.
          if (!marker && std::string_view(opening.marker).starts_with(rest)) return;
        }
        const bool bare = !marker && (*first == '{' || *first == '[');
        // For this format a bare object is a normal way to write a call, so it is held whatever
        // the recovery setting says. For the others only conservative recovery holds a reply that
        // opens with "{" or "[".
        if (format_ == ToolCallFormat::llama3JSON && *first == '{') {
          state_ = State::wholeReply;
        } else if (recovery_ == ToolCallRecovery::conservative && bare) {
          state_ = State::wholeReply;
        } else {
          state_ = State::text;
        }
        break;
      }
      case State::wholeReply:
        // Nothing is emitted until finish, because only the complete reply shows whether it is a
        // call or an answer that happens to be JSON.
        return;
      case State::text:
        scanText(events, false);
        break;
      case State::call:
      case State::skipping:
        scanCall(events);
        break;
    }
    if (state_ == before && pending_.size() == size) return;
  }
}

void ToolCallParser::scanText(std::vector<GenerationEvent>& events, bool final) {
  std::size_t found = std::string::npos;
  const Opening* opening = nullptr;
  for (const auto& candidate : openings_) {
    const auto at = pending_.find(candidate.marker);
    // npos is the largest value, so a marker that is absent never wins and the earliest one in the
    // text does.
    if (at < found) {
      found = at;
      opening = &candidate;
    }
  }
  if (opening) {
    emitText(pending_.substr(0, found), events);
    pending_.erase(0, found + opening->marker.size());
    opening_ = opening;
    // The seed is written into the body, so the raw text keeps only the rest of the marker.
    raw_ = opening->marker.substr(0, opening->marker.size() - opening->bodySeed.size());
    body_.clear();
    // Counts the marker without its seed, as scanCall will count the seed along with the rest of
    // pending_. For "functools[" that is 10 bytes less 1, and the bracket is added back there.
    rawBytes_ = opening->marker.size();
    depth_ = 0;
    scanned_ = 0;
    inString_ = escaped_ = started_ = false;
    state_ = State::call;
    pending_.insert(0, opening->bodySeed);
    rawBytes_ -= opening->bodySeed.size();
    return;
  }
  // At the end of the reply no more bytes can complete a marker, so a final scan holds nothing.
  // Before that, "Hello <tool" emits "Hello " and keeps 5 bytes.
  std::size_t hold = 0;
  if (!final) {
    for (const auto& candidate : openings_) hold = std::max(hold, heldPrefix(pending_, candidate.marker));
  }
  emitText(pending_.substr(0, pending_.size() - hold), events);
  pending_.erase(0, pending_.size() - hold);
}

void ToolCallParser::scanCall(std::vector<GenerationEvent>& events) {
  const std::size_t scanFrom = body_.size();
  body_ += pending_;
  rawBytes_ += pending_.size();
  pending_.clear();
  std::optional<std::size_t> end;  // where the body ends
  std::size_t resume = 0;          // where the text after the call starts
  if (opening_->end == End::marker) {
    // The closing marker may be split between pieces, so the search steps back by its length less
    // one. With a 12-byte marker and 100 bytes already searched it resumes at 89, which finds a
    // split marker without reading the whole body again.
    const std::size_t from = scanFrom >= opening_->closing.size() ? scanFrom - opening_->closing.size() + 1 : 0;
    const auto at = body_.find(opening_->closing, from);
    if (at != std::string::npos) {
      end = at;
      resume = at + opening_->closing.size();
    }
  } else if (opening_->end == End::balanced) {
    constexpr std::string_view kArgs = "[ARGS]";
    // The position, depth and string flags are members, so a call spread over many pieces is
    // scanned on from where the last piece stopped. Brackets inside JSON strings do not count: in
    // [{"a":"]"}] only the last character brings the depth back to 0.
    for (; scanned_ < body_.size() && !end; ++scanned_) {
      const std::size_t i = scanned_;
      const char c = body_[i];
      if (!started_ && c == '[' && format_ == ToolCallFormat::mistral) {
        // The name form's "[ARGS]" comes before the JSON; wait while it may still be coming.
        const std::string_view rest = std::string_view(body_).substr(i);
        if (rest.starts_with(kArgs)) {
          // Moves to the marker's last byte; the loop's own increment takes the final step.
          scanned_ += kArgs.size() - 1;
          continue;
        }
        // Leaves scanned_ on the bracket, so the next piece examines it again with more text
        // behind it.
        if (kArgs.starts_with(rest)) break;
      }
      if (inString_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          inString_ = false;
        }
      } else if (c == '"') {
        // A quote before the first bracket is not part of the JSON and opens no string.
        inString_ = started_;
      } else if (c == '{' || c == '[') {
        ++depth_;
        started_ = true;
      } else if ((c == '}' || c == ']') && started_) {
        // The closing bracket belongs to the body, so the body ends and the following text starts
        // at the same place.
        if (--depth_ == 0) end = resume = i + 1;
      }
    }
    if (end) scanned_ = 0;
  }
  if (end) {
    std::string rest = body_.substr(resume);
    // The bytes after the call were counted when they were appended, so they are taken off again.
    rawBytes_ -= rest.size();
    std::string body = body_.substr(0, *end);
    // The call's own text stays in body_ while it is judged, so that a rejection's preview shows it.
    body_.resize(resume);
    // A call being skipped has already been reported, so its end only returns the parser to text.
    if (state_ == State::call) closeCall(std::move(body), events);
    body_.clear();
    state_ = State::text;
    // What follows the call goes back to pending_, where the loop in feed scans it for text or a
    // further call.
    pending_ = std::move(rest) + pending_;
    return;
  }
  if (state_ == State::call && body_.size() > kMaxCallBytes) {
    // The rejection must come before the change of state and the trimming of body_, since its
    // preview is taken from there. Moving to skipping also keeps the same call from being reported
    // twice.
    reject(RejectionReason::resourceLimitExceeded, std::nullopt, std::nullopt,
           "the call is longer than " + std::to_string(kMaxCallBytes) + " bytes", events);
    state_ = State::skipping;
  }
  if (state_ == State::skipping && opening_->end == End::marker && body_.size() >= opening_->closing.size()) {
    // Only a possible start of the closing marker is kept.
    body_.erase(0, body_.size() - (opening_->closing.size() - 1));
  } else if (state_ == State::skipping) {
    body_.clear();
    scanned_ = 0;
  }
}

void ToolCallParser::emitText(std::string text, std::vector<GenerationEvent>& events) {
  if (text.empty()) return;
  // Joins text to the last event when that is text too, so pieces with nothing between them in one
  // batch reach the caller as one. A call or rejection in between starts a new piece.
  if (!events.empty()) {
    if (auto* last = std::get_if<TextPiece>(&events.back())) {
      last->text += text;
      return;
    }
  }
  events.emplace_back(TextPiece{std::move(text)});
}

// Reads the call's own text from the parser's buffers, so callers must reject before they clear
// pending_, raw_ or body_.
void ToolCallParser::reject(RejectionReason reason, std::optional<std::string> name, std::optional<std::string> id,
                            std::optional<std::string> detail, std::vector<GenerationEvent>& events) {
  RejectedToolCall rejected;
  rejected.reason = reason;
  rejected.format = format_;
  rejected.name = std::move(name);
  rejected.id = std::move(id);
  // A reply held whole has never left pending_; a marked call is the opening marker in raw_
  // followed by body_.
  const std::string raw = state_ == State::wholeReply ? pending_ : raw_ + body_;
  // At most the preview's bytes, cut before a character that would not fit whole.
  rejected.preview = platform::unicode::truncateUTF8(raw, kPreviewBytes);
  // The full length of the call, not of the preview, so truncated is set when the preview had to
  // be cut.
  rejected.rawBytes = state_ == State::wholeReply ? pending_.size() : rawBytes_;
  rejected.truncated = rejected.rawBytes > rejected.preview.size();
  rejected.detail = std::move(detail);
  events.emplace_back(std::move(rejected));
}

// Null means the tool was not offered. If two specs share a name the first one counts. The pointer
// leads into tools_, which only the constructor fills.
const JSONObject* ToolCallParser::schemaOf(const std::string& name) const {
  for (const auto& [toolName, schema] : tools_) {
    if (toolName == name) return &schema;
  }
  return nullptr;
}

// Returns the first problem as a message, or nullopt when the arguments pass. The permissive
// setting skips these checks only; a tool that was not offered is still turned away by the
// callers.
std::optional<std::string> ToolCallParser::validate(const std::string& name, const JSONObject& arguments) const {
  if (validation_ == ToolArgumentValidation::permissive) return std::nullopt;
  const JSONObject* schema = schemaOf(name);
  if (!schema) return std::nullopt;
  const JSONValue* properties = schema->find("properties");
  const JSONObject* declared = properties ? properties->asObject() : nullptr;
  // Checked before the properties, so a schema that lists required names without describing them
  // still enforces them.
  if (const JSONValue* required = schema->find("required"); required && required->asArray()) {
    for (const auto& key : *required->asArray()) {
      if (key.asString() && !arguments.contains(*key.asString())) return "missing required argument " + *key.asString();
    }
  }
  if (!declared) return std::nullopt;
  for (const auto& [key, value] : arguments) {
    const JSONValue* property = declared->find(key);
    const auto types = schemaTypes(property ? property->asObject() : nullptr);
    // An argument the schema does not mention, or mentions without a type, passes.
    if (types.empty()) continue;
    if (std::none_of(types.begin(), types.end(), [&](const std::string& type) { return matchesType(value, type); })) {
      // For a declared integer, {"count": "3"} gives "argument count is not of type integer". With
      // several allowed types the message names the first.
      return "argument " + key + " is not of type " + types.front();
    }
  }
  return std::nullopt;
}

// Judges one parsed call and appends exactly one event, a ToolCall or a rejection. It takes both
// {"name", "arguments"} and the nested {"id", "function": {"name", "arguments"}}.
void ToolCallParser::acceptCallValue(const JSONValue& value, std::vector<GenerationEvent>& events) {
  const JSONObject* call = value.asObject();
  if (!call) {
    reject(RejectionReason::malformedSyntax, std::nullopt, std::nullopt, "the call is not a JSON object", events);
    return;
  }
  std::optional<std::string> id;
  // Read before the step into "function", because the id sits on the outer object.
  if (const JSONValue* callID = call->find("id"); callID && callID->asString()) id = *callID->asString();
  if (const JSONValue* function = call->find("function"); function && function->asObject()) {
    call = function->asObject();
  }
  const JSONValue* nameValue = call->find("name");
  if (!nameValue || !nameValue->asString() || trim(*nameValue->asString()).empty()) {
    reject(RejectionReason::missingToolName, std::nullopt, id, "the call names no tool", events);
    return;
  }
  const std::string name(trim(*nameValue->asString()));
  const JSONValue* arguments = call->find("arguments");
  if (!arguments) arguments = call->find("parameters");
  JSONObject parsed;
  // Missing or null arguments leave the empty object, so a tool without parameters can be called
  // by name alone.
  if (arguments && !arguments->isNull()) {
    if (const auto* object = arguments->asObject()) {
      parsed = *object;
    } else if (const auto* text = arguments->asString()) {
      // Arguments may also come as a string that holds JSON, "{\"city\": \"Paris\"}" for example,
      // and a blank string counts as {}. The harmony path relies on this, as it passes its body as
      // a string.
      const auto inner = trim(*text).empty() ? std::optional<JSONValue>(JSONObject{}) : JSONValue::tryParse(*text);
      if (!inner || !inner->asObject()) {
        reject(RejectionReason::invalidArguments, name, id, "the arguments are not a JSON object", events);
        return;
      }
      parsed = *inner->asObject();
    } else {
      reject(RejectionReason::invalidArguments, name, id, "the arguments are not a JSON object", events);
      return;
    }
  }
  // Comes after the arguments are read, so a call with unreadable arguments is reported for those
  // even when its tool is unknown too.
  if (!schemaOf(name)) {
    reject(RejectionReason::undeclaredTool, name, id, "no tool of that name was offered", events);
    return;
  }
  if (auto problem = validate(name, parsed)) {
    reject(RejectionReason::invalidArguments, name, id, std::move(problem), events);
    return;
  }
  events.emplace_back(ToolCall{name, std::move(parsed), std::move(id)});
}

void ToolCallParser::acceptXMLCall(const std::string& body, std::vector<GenerationEvent>& events) {
  constexpr std::string_view kFunction = "<function=";
  constexpr std::string_view kParameter = "<parameter=";
  constexpr std::string_view kParameterEnd = "</parameter>";
  const auto start = body.find(kFunction);
  if (start == std::string::npos) {
    reject(RejectionReason::malformedSyntax, std::nullopt, std::nullopt, "the call has no <function=…> tag", events);
    return;
  }
  const auto nameEnd = body.find('>', start + kFunction.size());
  if (nameEnd == std::string::npos) {
    reject(RejectionReason::malformedSyntax, std::nullopt, std::nullopt, "the <function=…> tag is not closed", events);
    return;
  }
  const std::string name(
      trim(std::string_view(body).substr(start + kFunction.size(), nameEnd - start - kFunction.size())));
  const JSONObject* schema = offeredTool(name, events);
  // offeredTool has already reported the reason.
  if (!schema) return;
  JSONObject arguments;
  std::size_t at = nameEnd + 1;
  for (;;) {
    const auto open = body.find(kParameter, at);
    if (open == std::string::npos) break;
    const auto keyEnd = body.find('>', open + kParameter.size());
    if (keyEnd == std::string::npos) {
      reject(RejectionReason::malformedSyntax, name, std::nullopt, "a <parameter=…> tag is not closed", events);
      return;
    }
    const std::string key(
        trim(std::string_view(body).substr(open + kParameter.size(), keyEnd - open - kParameter.size())));
    auto close = body.find(kParameterEnd, keyEnd + 1);
    const auto next = body.find(kParameter, keyEnd + 1);
    if (close == std::string::npos || (next != std::string::npos && next < close)) {
      close = next != std::string::npos ? next : body.find("</function>", keyEnd + 1);
      if (close == std::string::npos) close = body.size();
      at = close;
    } else {
      at = close + kParameterEnd.size();
    }
    std::string_view raw = std::string_view(body).substr(keyEnd + 1, close - keyEnd - 1);
    // One line break on each side belongs to the layout of the tags. Further blanks are kept,
    // since they may matter in a value such as code.
    if (!raw.empty() && raw.front() == '\n') raw.remove_prefix(1);
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    arguments.set(key, typedArgument(schema, key, raw));
  }
  acceptArguments(name, std::move(arguments), events);
}

// Finds the schema for a name, or reports why there is none and returns null; a caller then just
// returns, as a second rejection would report the call twice.
const JSONObject* ToolCallParser::offeredTool(const std::string& name, std::vector<GenerationEvent>& events) {
  if (name.empty()) {
    reject(RejectionReason::missingToolName, std::nullopt, std::nullopt, "the call names no tool", events);
    return nullptr;
  }
  const JSONObject* schema = schemaOf(name);
  if (!schema) reject(RejectionReason::undeclaredTool, name, std::nullopt, "no tool of that name was offered", events);
  return schema;
}

// The last step for the XML, GLM and Gemma forms, which carry no call id. The caller must already
// have checked that the tool was offered, as validate lets an unknown name pass.
void ToolCallParser::acceptArguments(const std::string& name, JSONObject arguments,
                                     std::vector<GenerationEvent>& events) {
  if (auto problem = validate(name, arguments)) {
    reject(RejectionReason::invalidArguments, name, std::nullopt, std::move(problem), events);
    return;
  }
  events.emplace_back(ToolCall{name, std::move(arguments), std::nullopt});
}

// A value written as text (the XML forms write a string as it is and anything else as JSON): JSON
// when the schema declares the argument without "string" among its types, else the text.
JSONValue ToolCallParser::typedArgument(const JSONObject* schema, const std::string& key, std::string_view raw) {
  const JSONValue* properties = schema ? schema->find("properties") : nullptr;
  const JSONObject* declared = properties ? properties->asObject() : nullptr;
  const JSONValue* property = declared ? declared->find(key) : nullptr;
  const auto types = schemaTypes(property ? property->asObject() : nullptr);
  // An argument without a declared type stays text, and so does one that allows a string among
  // other types. The raw text "3" becomes the number 3 for an integer argument but stays "3" for a
  // string.
  const bool textOnly = types.empty() || std::find(types.begin(), types.end(), "string") != types.end();
  if (!textOnly) {
    if (auto parsed = JSONValue::tryParse(raw)) return std::move(*parsed);
    // Python's spelling of the two booleans, which JSON does not accept.
    if (types.front() == "boolean" && (raw == "True" || raw == "False")) return JSONValue(raw == "True");
  }
  // Text that could not be read as its declared type is still passed on as a string, and validate
  // then reports the mismatch for a type such as integer.
  return JSONValue(std::string(raw));
}

// GLM's form: name<arg_key>key</arg_key><arg_value>value</arg_value>… (with or without line
// breaks between the tags), each value read as its argument's declared type.
void ToolCallParser::acceptGLMCall(std::string_view body, std::vector<GenerationEvent>& events) {
  constexpr std::string_view kKey = "<arg_key>", kKeyEnd = "</arg_key>";
  constexpr std::string_view kValue = "<arg_value>", kValueEnd = "</arg_value>";
  const auto firstKey = body.find(kKey);
  // Without any <arg_key>, firstKey is npos and the whole body is the name: a call with no
  // arguments.
  const std::string name(trim(body.substr(0, firstKey)));
  const JSONObject* schema = offeredTool(name, events);
  if (!schema) return;
  JSONObject arguments;
  std::string_view rest = firstKey == std::string_view::npos ? std::string_view{} : body.substr(firstKey);
  while (!trim(rest).empty()) {
    rest = trim(rest);
    const auto keyEnd = rest.find(kKeyEnd);
    // After trimming, the rest must begin with a key tag, so stray text between pairs rejects the
    // call instead of being dropped.
    if (!rest.starts_with(kKey) || keyEnd == std::string_view::npos) {
      reject(RejectionReason::malformedSyntax, name, std::nullopt, "an <arg_key> tag is not closed", events);
      return;
    }
    const std::string key(trim(rest.substr(kKey.size(), keyEnd - kKey.size())));
    rest = trim(rest.substr(keyEnd + kKeyEnd.size()));
    const auto valueEnd = rest.find(kValueEnd);
    if (!rest.starts_with(kValue) || valueEnd == std::string_view::npos) {
      reject(RejectionReason::malformedSyntax, name, std::nullopt, "the argument " + key + " has no closed <arg_value>",
             events);
      return;
    }
    // The value is not trimmed, unlike the key, so blanks inside a text argument survive.
    arguments.set(key, typedArgument(schema, key, rest.substr(kValue.size(), valueEnd - kValue.size())));
    rest.remove_prefix(valueEnd + kValueEnd.size());
  }
  acceptArguments(name, std::move(arguments), events);
}

// Gemma's form: call:name{key:value,...}, a text value between <|"|> quotes, any other value
// JSON (with those quotes inside it read as JSON's), or else taken as text.
void ToolCallParser::acceptGemmaCall(std::string_view body, std::vector<GenerationEvent>& events) {
  constexpr std::string_view kCall = "call:";
  constexpr std::string_view kQuote = "<|\"|>";
  body = trim(body);
  const auto open = body.find('{');
  // The order matters: the test for "call:" comes first and proves the body is not empty before
  // back() is read.
  if (!body.starts_with(kCall) || open == std::string_view::npos || body.back() != '}') {
    reject(RejectionReason::malformedSyntax, std::nullopt, std::nullopt, "the call is not call:name{…}", events);
    return;
  }
  const std::string name(trim(body.substr(kCall.size(), open - kCall.size())));
  if (name.empty()) {
    reject(RejectionReason::missingToolName, std::nullopt, std::nullopt, "the call names no tool", events);
    return;
  }
  // Drops the outer braces: call:get_weather{city:<|"|>Paris<|"|>,days:3} leaves
  // city:<|"|>Paris<|"|>,days:3.
  std::string_view rest = body.substr(open + 1, body.size() - open - 2);
  JSONObject arguments;
  while (!trim(rest).empty()) {
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) {
      reject(RejectionReason::malformedSyntax, name, std::nullopt, "an argument has no value", events);
      return;
    }
    const std::string key(trim(rest.substr(0, colon)));
    rest.remove_prefix(colon + 1);
    // A quoted value is taken up to its closing quote as it stands, so commas, colons and braces
    // inside it are plain text.
    if (rest.starts_with(kQuote)) {
      rest.remove_prefix(kQuote.size());
      const auto close = rest.find(kQuote);
      if (close == std::string_view::npos) {
        reject(RejectionReason::malformedSyntax, name, std::nullopt, "a text value is not closed", events);
        return;
      }
      arguments.set(key, JSONValue(std::string(rest.substr(0, close))));
      rest.remove_prefix(close + kQuote.size());
      if (rest.starts_with(',')) rest.remove_prefix(1);
      continue;
    }
    // Up to the next comma outside brackets and quotes.
    std::size_t end = 0;
    int depth = 0;
    bool quoted = false;
    // In days:[1,2],unit:celsius the first comma is inside brackets at depth 1, so the value of
    // days runs to the second one.
    for (; end < rest.size(); ++end) {
      if (rest.substr(end).starts_with(kQuote)) {
        quoted = !quoted;
        end += kQuote.size() - 1;
      } else if (!quoted && (rest[end] == '[' || rest[end] == '{')) {
        ++depth;
      } else if (!quoted && (rest[end] == ']' || rest[end] == '}')) {
        --depth;
      } else if (!quoted && depth == 0 && rest[end] == ',') {
        break;
      }
    }
    const std::string_view raw = trim(rest.substr(0, end));
    std::string json(raw);
    for (auto at = json.find(kQuote); at != std::string::npos; at = json.find(kQuote, at + 1)) {
      json.replace(at, kQuote.size(), "\"");
    }
    auto value = JSONValue::tryParse(json);
    // Here the type follows from how the value is written, not from the schema: 3 becomes a
    // number, while a bare word such as celsius is not JSON and stays text.
    arguments.set(key, value ? std::move(*value) : JSONValue(std::string(raw)));
    // Steps over the comma too, but not past the end, as the last value has none.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (!schemaOf(name)) {
    reject(RejectionReason::undeclaredTool, name, std::nullopt, "no tool of that name was offered", events);
    return;
  }
  acceptArguments(name, std::move(arguments), events);
}

// Hands a complete body to the reader for its format. The formats without a reader of their own
// fall through to JSON, either a single call or a list of calls.
void ToolCallParser::closeCall(std::string body, std::vector<GenerationEvent>& events) {
  if (format_ == ToolCallFormat::xmlFunction) {
    acceptXMLCall(body, events);
    return;
  }
  if (format_ == ToolCallFormat::gemma) {
    acceptGemmaCall(body, events);
    return;
  }
  if (format_ == ToolCallFormat::glm) {
    acceptGLMCall(body, events);
    return;
  }
  const std::string_view text = trim(body);
  // Mistral's newer form: [TOOL_CALLS]name[ARGS]{…}.
  if (const auto args = text.find("[ARGS]"); format_ == ToolCallFormat::mistral && args != std::string_view::npos &&
                                             !text.empty() && text.front() != '[' && text.front() != '{') {
    // For get_weather[ARGS]{"city": "Paris"} the name is what precedes the marker, and the JSON
    // starts 6 bytes after the marker's start.
    const auto arguments = JSONValue::tryParse(text.substr(args + 6));
    JSONObject call{{"name", std::string(trim(text.substr(0, args)))}};
    if (!arguments) {
      reject(RejectionReason::malformedSyntax, std::string(trim(text.substr(0, args))), std::nullopt,
             "the arguments are not valid JSON", events);
      return;
    }
    // Rebuilt in the common shape, so acceptCallValue applies the same checks as to any other JSON
    // call.
    call.set("arguments", *arguments);
    acceptCallValue(JSONValue(std::move(call)), events);
    return;
  }
  const auto value = JSONValue::tryParse(text);
  if (!value) {
    reject(RejectionReason::malformedSyntax, std::nullopt, std::nullopt, "the call is not valid JSON", events);
    return;
  }
  if (const auto* list = value->asArray()) {
    if (list->empty()) {
      reject(RejectionReason::missingToolName, std::nullopt, std::nullopt, "the call list is empty", events);
    }
    // Each entry is judged by itself, so a rejected call does not stop the ones after it.
    for (const auto& call : *list) acceptCallValue(call, events);
    return;
  }
  acceptCallValue(*value, events);
}

void ToolCallParser::finishWholeReply(std::vector<GenerationEvent>& events) {
  const auto value = JSONValue::tryParse(trim(pending_));
  // A name alone is not enough, since ordinary JSON answers have one too: {"name": "Ada", "age":
  // 3} stays text, because it has neither "arguments" nor "parameters".
  const auto looksLikeCall = [](const JSONValue& v) {
    const JSONObject* object = v.asObject();
    if (!object) return false;
    if (const JSONValue* function = object->find("function"); function && function->asObject()) {
      object = function->asObject();
    }
    const JSONValue* name = object->find("name");
    return name && name->asString() && (object->contains("arguments") || object->contains("parameters"));
  };
  // These point into value, which must stay unchanged until the last call is judged.
  std::vector<const JSONValue*> calls;
  if (value) {
    if (const auto* list = value->asArray()) {
      for (const auto& entry : *list) calls.push_back(&entry);
    } else {
      calls.push_back(&*value);
    }
  }
  // The test for empty is needed because all_of holds for an empty list; with it, a reply of []
  // stays text.
  const bool allCalls =
      !calls.empty() && std::all_of(calls.begin(), calls.end(), [&](const JSONValue* v) { return looksLikeCall(*v); });
  // Recovered plain-text calls count only when every one names an offered tool; the family's own
  // bare-JSON format reports the others as rejected.
  const auto declared = [&](const JSONValue* v) {
    // Reads the name without checking it, so it may run only on entries that passed looksLikeCall;
    // the short circuit below sees to that.
    const JSONObject* object = v->asObject();
    if (const JSONValue* function = object->find("function"); function && function->asObject()) {
      object = function->asObject();
    }
    return schemaOf(*object->find("name")->asString()) != nullptr;
  };
  const bool accept =
      allCalls && (format_ == ToolCallFormat::llama3JSON || std::all_of(calls.begin(), calls.end(), declared));
  if (!accept) {
    // The reply was an answer after all and goes out in full, as it was written.
    emitText(std::exchange(pending_, {}), events);
    return;
  }
  for (const JSONValue* call : calls) acceptCallValue(*call, events);
  // Cleared only after the last call, because in this state reject takes its preview and size from
  // pending_.
  pending_.clear();
}

// Settles what feed was still holding. A tail that might have become a marker goes out as text, a
// whole reply is judged, and an open call is either completed or reported as incomplete.
void ToolCallParser::finish(std::vector<GenerationEvent>& events) {
  if (format_ == ToolCallFormat::harmony) {
    finishHarmony(events);
    return;
  }
  if (!enabled_) return;
  switch (state_) {
    case State::start:
    case State::text:
      scanText(events, true);
      break;
    case State::wholeReply:
      finishWholeReply(events);
      break;
    case State::call:
      scanCall(events);
      if (state_ == State::call) {
        // A format whose calls run to the end of the reply is closed here and nowhere else. body_
        // is passed as a copy, since a rejection still needs it for the preview.
        if (opening_->end == End::endOfReply) {
          closeCall(body_, events);
        } else {
          reject(RejectionReason::incompleteOutput, std::nullopt, std::nullopt, "the reply ended inside a tool call",
                 events);
        }
      } else if (state_ == State::text) {
        scanText(events, true);
      }
      break;
    case State::skipping:
      // The oversized call has been reported already.
      break;
  }
  state_ = State::text;
  pending_.clear();
  body_.clear();
}

namespace {

constexpr std::string_view kHarmonyMessage = "<|message|>";
constexpr std::string_view kHarmonyChannel = "<|channel|>";
// What ends a message's body: the end of a message, of a call, of the reply, or (a message the
// model did not end) the start of the next one.
constexpr std::string_view kHarmonyEnds[] = {"<|end|>", "<|call|>", "<|return|>", "<|start|>"};
// A header longer than this is no header: what was held is let out as text.
constexpr std::size_t kMaxHarmonyHeader = 1024;

// The word after `key` in a header ("<|channel|>analysis", "to=functions.get_weather"), up to a
// space or the next marker.
std::string headerWord(std::string_view header, std::string_view key) {
  // In "<|channel|>commentary to=functions.get_weather<|message|>" the key "to=" yields
  // "functions.get_weather". A key that does not occur yields an empty word.
  const auto at = header.find(key);
  if (at == std::string_view::npos) return {};
  const auto rest = header.substr(at + key.size());
  const auto end = std::find_if(rest.begin(), rest.end(), [](char c) { return isSpace(c) || c == '<'; });
  return std::string(rest.begin(), end);
}

}  // namespace

void ToolCallParser::feedHarmony(std::vector<GenerationEvent>& events) {
  // Alternates between two modes. Outside a body it waits for the whole header up to <|message|>;
  // inside one it passes text on until an end marker, then goes back to waiting. The loop runs
  // until the pending text is too short to decide more.
  for (;;) {
    if (!inBody_) {
      const auto at = pending_.find(kHarmonyMessage);
      if (at == std::string::npos) {
        if (pending_.size() > kMaxHarmonyHeader) {
          // No header after all: the answer, as written.
          startHarmonyMessage({});
          continue;
        }
        return;
      }
      std::string header = pending_.substr(0, at + kHarmonyMessage.size());
      pending_.erase(0, header.size());
      startHarmonyMessage(std::move(header));
      continue;
    }
    std::size_t end = std::string::npos;
    std::string_view marker;
    for (const auto candidate : kHarmonyEnds) {
      const auto at = pending_.find(candidate);
      // The earliest end marker closes the message; those further on belong to later messages.
      if (at < end) {
        end = at;
        marker = candidate;
      }
    }
    if (end == std::string::npos) {
      std::size_t hold = 0;
      // The end markers share their first bytes, so the longest tail that could begin one of them
      // is kept back.
      for (const auto candidate : kHarmonyEnds) hold = std::max(hold, heldPrefix(pending_, candidate));
      deliverHarmony(pending_.substr(0, pending_.size() - hold), events);
      pending_.erase(0, pending_.size() - hold);
      return;
    }
    deliverHarmony(pending_.substr(0, end), events);
    // The next message's "<|start|>" is its header's.
    pending_.erase(0, marker == "<|start|>" ? end : end + marker.size());
    endHarmonyMessage(false, events);
  }
}

void ToolCallParser::startHarmonyMessage(std::string header) {
  inBody_ = true;
  recipient_ = headerWord(header, "to=");
  const std::string channel = headerWord(header, kHarmonyChannel);
  // A recipient decides before the channel does: a message addressed to a tool is a call on
  // whatever channel it comes. Of the others only "analysis" is reasoning, and an unknown or
  // missing channel is shown as text.
  if (!recipient_.empty()) {
    channel_ = Channel::call;
  } else {
    channel_ = channel == "analysis" ? Channel::reasoning : Channel::text;
  }
  raw_ = std::move(header);
  body_.clear();
  rawBytes_ = raw_.size();
}

// Text and reasoning go out as they arrive, joined to an event of the same kind at the end of the
// batch. A call's text is gathered until its message ends, because its JSON can only be judged
// whole.
void ToolCallParser::deliverHarmony(std::string text, std::vector<GenerationEvent>& events) {
  if (text.empty()) return;
  switch (channel_) {
    case Channel::text:
      emitText(std::move(text), events);
      return;
    case Channel::reasoning:
      if (!events.empty()) {
        if (auto* last = std::get_if<ReasoningPiece>(&events.back())) {
          last->text += text;
          return;
        }
      }
      events.emplace_back(ReasoningPiece{std::move(text)});
      return;
    case Channel::call:
      rawBytes_ += text.size();
      body_ += text;
      if (body_.size() > kMaxCallBytes) {
        reject(RejectionReason::resourceLimitExceeded, recipient_, std::nullopt,
               "the call is longer than " + std::to_string(kMaxCallBytes) + " bytes", events);
        // Set after the rejection, which needs recipient_ and body_; the rest of this message is
        // then dropped without a second event.
        channel_ = Channel::skipped;
        body_.clear();
      }
      return;
    case Channel::skipped:
      return;
  }
}

void ToolCallParser::endHarmonyMessage(bool endOfReply, std::vector<GenerationEvent>& events) {
  if (channel_ == Channel::call) {
    constexpr std::string_view kFunctions = "functions.";
    // Offered tools are listed by their plain names, so "functions.get_weather" is looked up as
    // "get_weather".
    const std::string name =
        recipient_.starts_with(kFunctions) ? recipient_.substr(kFunctions.size()) : recipient_;
    const auto arguments = trim(body_);
    // Only a reply that stopped here with unfinished JSON is reported as incomplete. The same text
    // closed by an end marker goes to acceptCallValue, which reports invalid arguments, and a
    // blank body counts as a call without arguments.
    if (endOfReply && !arguments.empty() && !JSONValue::tryParse(arguments)) {
      // The reply stopped inside the call (its <|call|> ends the reply, and it was not written).
      reject(RejectionReason::incompleteOutput, name, std::nullopt, "the reply ended inside the call", events);
    } else {
      acceptCallValue(JSONObject{{"name", name}, {"arguments", std::string(arguments)}}, events);
    }
  }
  // Back to header mode with nothing carried over, so a recipient cannot leak into the next
  // message.
  inBody_ = false;
  channel_ = Channel::text;
  recipient_.clear();
  raw_.clear();
  body_.clear();
}

void ToolCallParser::finishHarmony(std::vector<GenerationEvent>& events) {
  if (!inBody_) {
    // A header the reply ended in says nothing; text with no marker at all is the answer.
    if (pending_.find("<|") == std::string::npos) emitText(std::move(pending_), events);
    pending_.clear();
    return;
  }
  // Everything goes out, including a tail that was held as a possible end marker, since no more
  // bytes can complete it.
  deliverHarmony(std::move(pending_), events);
  pending_.clear();
  endHarmonyMessage(true, events);
}

}  // namespace kivo::kit_local_lm
