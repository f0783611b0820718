/*
 * Carries out the agent's skill calls and answers with a JSON document, or with a plain sentence
 * when there is nothing to list. A run settles the project path and then hands the work to
 * SkillCreationService for single skills or to SkillService for listings. The writing tools drop
 * the project's cache entry after a successful write, so the next listing scans the disk again.
 * Shared skills are reached through SkillProvidingBox, whose provider is read on the main actor.
 * Missing required arguments are reported by throwing SkillCreationError rather than in the
 * answer.
 */
#include "PluginSkill/SkillTools.hpp"

#include <algorithm>
#include <unordered_set>

#include "KitAgentTool/ProjectConfigDirectory.hpp"
#include "KitAgentTool/ToolArgument.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginSkill/SkillCreationService.hpp"
#include "PluginSkill/SkillRuntime.hpp"
#include "PluginSkill/SkillService.hpp"
#include "PluginSkill/SkillSources.hpp"

namespace kivo::plugin_skill {

namespace pj = platform::json;
using kit_agent_tool::AgentToolDefinition;
using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolExecutionCapability;
using platform::async::Task;
using platform::json::Json;
using platform::json::OrderedJson;
using provider_skill::SkillMetadata;

namespace {

constexpr const char* projectPathDescription =
    "Absolute path to the project directory containing the .kivo/skills folder. Defaults to the current project.";
constexpr const char* projectPathRequired = "project_path is required (no current project selected)";

Json property(const char* type, const char* description) { return Json{{"type", type}, {"description", description}}; }

Json stringArrayProperty(const char* description) {
  return Json{{"type", "array"}, {"items", Json{{"type", "string"}}}, {"description", description}};
}

Json schema(Json properties, std::vector<std::string> required) {
  return Json{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

// Every tool defined here gets the serialSideEffect capability, the two reading tools included;
// only the risk level differs between them.
AgentToolDefinition definition(const char* name, const char* description, Json inputSchema, CommandRiskLevel risk) {
  return AgentToolDefinition{name, description, std::make_shared<const Json>(std::move(inputSchema)), risk,
                             ToolExecutionCapability::serialSideEffect};
}

// The fallback is a ready-made JSON text from the caller, so the agent still receives a JSON
// document when tryDump yields nothing.
std::string document(const OrderedJson& value, const char* fallback) {
  return pj::tryDump(value, pj::DumpOptions{.prettyPrinted = true, .escapeSlashes = true}).value_or(fallback);
}

// Returns null for a missing key. Otherwise the pointer leads into the dictionary, so it may be
// used only while arguments is alive and unchanged.
const Json* argumentValue(const std::string& key, const ToolArgumentDictionary& arguments) {
  const auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &found->second.value();
}

// Accepts a JSON boolean only. The string "false" or the number 0 counts as not given, so the
// caller's default applies: include_base sent as "false" still includes the base skills.
std::optional<bool> booleanArgument(const std::string& key, const ToolArgumentDictionary& arguments) {
  const auto* value = argumentValue(key, arguments);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// A string argument exactly as given.
std::optional<std::string> rawStringArgument(const std::string& key, const ToolArgumentDictionary& arguments) {
  // An empty string is a value here, not an absence. That matters for content, where leading
  // blanks and line breaks belong to the Markdown text.
  const auto* value = argumentValue(key, arguments);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// With the name "api-rules" the prefix "更新技能" becomes "更新技能 api-rules"; without a name the prefix
// stands alone.
std::string summary(const char* prefix, const std::optional<std::string>& name) {
  return name ? std::string(prefix) + " " + *name : std::string(prefix);
}

// Holds the fields that all the skill answers share. The content path is left to the callers
// because list_skills omits an empty one while the other tools that report it write it regardless.
OrderedJson skillObject(const SkillMetadata& skill) {
  OrderedJson object = OrderedJson::object();
  object["name"] = skill.name;
  object["title"] = skill.title;
  object["description"] = skill.description;
  object["triggers"] = skill.triggers;
  object["version"] = skill.version;
  return object;
}

// The cache key is the trimmed path, so a path with surrounding blanks drops the right entry.
Task<void> dropCacheEntry(const std::string& projectPath) {
  auto dropping = SkillService::shared()->invalidate(platform::unicode::trimWhitespaceAndNewlines(projectPath));
  co_await std::move(dropping);
}

// For tools that cannot work without a project. read_skill and list_skills call resolveProjectPath
// directly instead, since they can still offer shared skills when no project is found.
Task<std::string> requireProjectPath(ToolArgumentDictionary arguments, std::optional<std::string> contextProjectPath) {
  auto resolving = SkillToolSupport::resolveProjectPath(std::move(arguments), std::move(contextProjectPath));
  auto path = co_await std::move(resolving);
  if (!path) throw SkillCreationError::invalidName(projectPathRequired);
  co_return std::move(*path);
}

bool exists(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  // The error code overload reports a failed lookup as false here instead of throwing.
  return !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

// --- Shared steps ---------------------------------------------------------------------------------

Task<std::vector<SkillMetadata>> SkillProvidingBox::allSkills() const {
  if (!provider_) co_return std::vector<SkillMetadata>{};
  // The provider is captured by value, so the read on the main actor does not depend on this box
  // still being there.
  auto reading = platform::async::runOnMainActor([provider = provider_] { return provider->allSkills(); });
  co_return co_await std::move(reading);
}

// Calls the provider directly on the current thread, unlike allSkills(), so the caller has to be
// on the main actor already; read_skill hops there first. The first skill with exactly this name
// wins.
std::optional<SkillMetadata> SkillProvidingBox::skill(const std::string& name) const {
  if (!provider_) return std::nullopt;
  for (auto& skill : provider_->allSkills()) {
    if (skill.name == name) return std::move(skill);
  }
  return std::nullopt;
}

std::optional<std::string> SkillToolSupport::stringArgument(const std::string& key,
                                                            const ToolArgumentDictionary& arguments) {
  return kit_agent_tool::ToolArgument::trimmedTextForKey(key, arguments);
}

// Blank elements are dropped, but one element of another type rejects the whole array: ["api", "
// ", " rest "] gives "api" and "rest", while ["api", 3] gives none. An empty array gives an empty
// list rather than none, which lets update_skill tell clearing the triggers from leaving them
// alone.
std::optional<std::vector<std::string>> SkillToolSupport::stringArrayArgument(const std::string& key,
                                                                              const ToolArgumentDictionary& arguments) {
  const auto* value = argumentValue(key, arguments);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> items;
  for (const auto& element : *value) {
    if (!element.is_string()) return std::nullopt;
    auto trimmed = platform::unicode::trimWhitespaceAndNewlines(element.get<std::string>());
    if (!trimmed.empty()) items.push_back(std::move(trimmed));
  }
  return items;
}

Task<std::optional<std::string>> SkillToolSupport::resolveProjectPath(ToolArgumentDictionary arguments,
                                                                      std::optional<std::string> contextProjectPath) {
  // An explicit argument wins over the call's context, and the context wins over the current
  // project.
  if (auto given = stringArgument("project_path", arguments)) co_return given;
  // The context path and the current project's path are passed on as they stand, possibly with
  // surrounding blanks, so later steps that need the trimmed form have to trim it themselves.
  if (contextProjectPath && !contextProjectPath->empty()) co_return contextProjectPath;
  // SkillRuntime may be read on the main actor only, hence the hop.
  auto current = co_await platform::async::runOnMainActor([] { return SkillRuntime::currentProjectPath(); });
  if (current && !current->empty()) co_return current;
  co_return std::nullopt;
}

// Only a path named in the call itself can be unknown; when project_path is absent the answer is
// false, whatever project is resolved later. It reads SkillRuntime without a hop, so it must be
// called on the main actor.
bool SkillToolSupport::namesUnknownProject(const ToolArgumentDictionary& arguments) {
  const auto given = stringArgument("project_path", arguments);
  return given && !SkillRuntime::isKnownProjectPath(*given);
}

CommandRiskLevel SkillWritingTool::riskLevel(const ToolArgumentDictionary& arguments) const {
  // Comes before the base rule so that a medium-risk tool is raised: create_skill is defined as
  // medium but becomes high when it names a project the user does not work in.
  if (SkillToolSupport::namesUnknownProject(arguments)) return CommandRiskLevel::high;
  return ProjectScopedAgentTool::riskLevel(arguments);
}

// --- create_skill ---------------------------------------------------------------------------------

CreateSkillTool::CreateSkillTool()
    : SkillWritingTool(definition(
          "create_skill",
          "Create a new skill in the .kivo/skills directory of a project. The skill is written as metadata.json plus "
          "a SKILL.md body, and becomes available to the agent immediately.",
          schema(
              Json{{"project_path", property("string", projectPathDescription)},
                   {"name", property("string",
                                     "Skill name and directory name in kebab-case (e.g. api-design-standards). "
                                     "Whitespace and underscores are normalized automatically.")},
                   {"title", property("string", "Human readable skill title. Defaults to name when omitted.")},
                   {"description",
                    property("string", "One sentence summary used when the skill is injected into the system prompt.")},
                   {"triggers",
                    stringArrayProperty("Trigger keywords that help the model decide when to apply this skill.")},
                   {"content", property("string",
                                        "SKILL.md body in Markdown. Frontmatter and a level 1 heading are added "
                                        "automatically when missing. If the text already starts with '---' it is "
                                        "used verbatim.")}},
              {"name", "description"}),
          CommandRiskLevel::medium)) {}

// A missing or non-string name leaves the bare phrase, and " api-rules " is shown as "创建技能
// api-rules". The name appears as the call gave it, before any normalization into a directory
// name.
std::string CreateSkillTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const auto name = rawStringArgument("name", arguments);
  if (!name) return "创建技能";
  return "创建技能 " + platform::unicode::trimWhitespaceAndNewlines(*name);
}

Task<std::string> CreateSkillTool::run(ToolArgumentDictionary arguments,
                                       std::optional<std::string> contextProjectPath) const {
  // The arguments are copied into the call, not moved, because the steps below still read from
  // them.
  auto resolving = requireProjectPath(arguments, std::move(contextProjectPath));
  const auto projectPath = co_await std::move(resolving);
  const auto name = SkillToolSupport::stringArgument("name", arguments);
  if (!name) throw SkillCreationError::invalidName("name is required");
  auto description = SkillToolSupport::stringArgument("description", arguments);
  if (!description) throw SkillCreationError::invalidName("description is required");
  // A missing title is passed on as an empty string, whereas missing content stays an empty
  // optional, so the service can tell an omitted body from an empty one.
  auto title = SkillToolSupport::stringArgument("title", arguments).value_or(std::string());
  auto content = rawStringArgument("content", arguments);
  auto triggers = SkillToolSupport::stringArrayArgument("triggers", arguments).value_or(std::vector<std::string>{});

  auto creating = SkillCreationService::shared()->createSkill(
      projectPath, *name, std::move(title), std::move(*description), std::move(triggers), std::move(content));
  const auto skill = co_await std::move(creating);
  // Reached only when the creation did not throw. Without it a listing could go on showing the
  // state before the write until the cached entry expires, up to 30 s later.
  co_await dropCacheEntry(projectPath);

  auto object = skillObject(skill);
  // Where the service wrote it: under the trimmed path.
  const auto base = platform::unicode::trimWhitespaceAndNewlines(projectPath);
  // Takes the name from the returned metadata rather than from the argument, because the service
  // may have normalized it.
  object["directory"] = (kit_agent_tool::ProjectConfigDirectory::directoryURL(base, "skills") / skill.name).string();
  object["content_path"] = skill.contentPath;
  OrderedJson answer = OrderedJson::object();
  answer["success"] = true;
  answer["message"] = "Skill created successfully";
  answer["skill"] = std::move(object);
  co_return document(answer, R"({"success":false})");
}

// --- update_skill ---------------------------------------------------------------------------------

UpdateSkillTool::UpdateSkillTool()
    : SkillWritingTool(definition(
          "update_skill",
          "Update an existing project skill in the .kivo/skills directory. Omitted fields keep their current values; "
          "provide 'content' to replace the SKILL.md body. Read the skill first with read_skill so the replacement is "
          "based on the existing content.",
          schema(Json{{"project_path", property("string", projectPathDescription)},
                      {"name", property("string",
                                        "Skill name (kebab-case) identifying the existing skill to update. It cannot "
                                        "be renamed; create a new skill instead.")},
                      {"title", property("string", "New display title. Omit to keep the current title.")},
                      {"description",
                       property("string", "New one-sentence summary. Omit to keep the current description.")},
                      {"triggers", stringArrayProperty("New trigger keywords. Omit to keep the current triggers; pass "
                                                       "an empty array to clear them.")},
                      {"content", property("string",
                                           "New SKILL.md body in Markdown, replacing the whole file. Omit to leave "
                                           "the body untouched.")}},
                 {"name"}),
          CommandRiskLevel::medium)) {}

std::string UpdateSkillTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary("更新技能", SkillToolSupport::stringArgument("name", arguments));
}

Task<std::string> UpdateSkillTool::run(ToolArgumentDictionary arguments,
                                       std::optional<std::string> contextProjectPath) const {
  // A copy of the arguments is passed, as the fields are still read from them after the wait.
  auto resolving = requireProjectPath(arguments, std::move(contextProjectPath));
  const auto projectPath = co_await std::move(resolving);
  auto name = SkillToolSupport::stringArgument("name", arguments);
  if (!name) throw SkillCreationError::invalidName("name is required");
  auto title = SkillToolSupport::stringArgument("title", arguments);
  auto description = SkillToolSupport::stringArgument("description", arguments);
  // Malformed triggers, such as an array with a number in it, come back as none and so count as
  // omitted. An empty array counts as given and clears them.
  auto triggers = SkillToolSupport::stringArrayArgument("triggers", arguments);
  auto content = rawStringArgument("content", arguments);
  // A call that names only the skill is refused before the service is asked. Empty content or an
  // empty trigger array is enough to pass, because both are present values.
  if (!title && !description && !triggers && !content) {
    throw SkillCreationError::invalidName("provide at least one of: title, description, triggers, content");
  }

  // The optionals are handed over as they are: an empty one stands for a field that keeps its
  // current value.
  auto updating = SkillCreationService::shared()->updateSkill(
      projectPath, std::move(*name), std::move(title), std::move(description), std::move(triggers), std::move(content));
  const auto skill = co_await std::move(updating);
  // Titles, descriptions and triggers are part of the cached metadata, so an update makes the
  // entry stale just as a creation does.
  co_await dropCacheEntry(projectPath);

  auto object = skillObject(skill);
  object["content_path"] = skill.contentPath;
  OrderedJson answer = OrderedJson::object();
  answer["success"] = true;
  answer["message"] = "Skill updated successfully";
  answer["skill"] = std::move(object);
  co_return document(answer, R"({"success":false})");
}

// --- delete_skill ---------------------------------------------------------------------------------

DeleteSkillTool::DeleteSkillTool()
    : SkillWritingTool(definition(
          "delete_skill",
          "Delete a project skill from the .kivo/skills directory, removing its metadata.json and SKILL.md. Built-in "
          "and plugin-contributed skills cannot be deleted this way.",
          schema(Json{{"project_path", property("string", projectPathDescription)},
                      {"name", property("string", "Skill name (kebab-case) of the skill to delete.")}},
                 {"name"}),
          CommandRiskLevel::high)) {}

std::string DeleteSkillTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary("删除技能", SkillToolSupport::stringArgument("name", arguments));
}

Task<std::string> DeleteSkillTool::run(ToolArgumentDictionary arguments,
                                       std::optional<std::string> contextProjectPath) const {
  // The project is settled before the name is checked, so a call lacking both is told about the
  // project path first.
  auto resolving = requireProjectPath(arguments, std::move(contextProjectPath));
  const auto projectPath = co_await std::move(resolving);
  const auto name = SkillToolSupport::stringArgument("name", arguments);
  if (!name) throw SkillCreationError::invalidName("name is required");

  auto deleting = SkillCreationService::shared()->deleteSkill(projectPath, *name);
  const auto directory = co_await std::move(deleting);
  // Without this, list_skills could still offer the deleted skill from the cache.
  co_await dropCacheEntry(projectPath);

  OrderedJson answer = OrderedJson::object();
  answer["success"] = true;
  answer["message"] = "Skill deleted successfully";
  answer["name"] = *name;
  // The service returns the directory it dealt with, so the answer reports that path instead of
  // building it again from the arguments.
  answer["directory"] = directory.string();
  co_return document(answer, R"({"success":false})");
}

// --- read_skill -----------------------------------------------------------------------------------

ReadSkillTool::ReadSkillTool(std::shared_ptr<provider_skill::SkillProviding> skillProvider)
    : ProjectScopedAgentTool(definition(
          "read_skill",
          "Read a single skill with its metadata and the full body. Project skills are read from the .kivo/skills "
          "directory; if the name is not found there, shared base skills (built-in and plugin-contributed) are "
          "searched. Use this before updating a project skill so you edit the existing content instead of replacing "
          "it blindly.",
          schema(Json{{"project_path", property("string", projectPathDescription)},
                      {"name",
                       property("string", "Skill name (kebab-case), matching the directory name under .kivo/skills.")}},
                 {"name"}),
          CommandRiskLevel::safe)),
      skillProvider_(std::make_shared<SkillProvidingBox>(std::move(skillProvider))) {}

std::string ReadSkillTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary("读取技能", SkillToolSupport::stringArgument("name", arguments));
}

Task<std::string> ReadSkillTool::run(ToolArgumentDictionary arguments,
                                     std::optional<std::string> contextProjectPath) const {
  // Having no project is not an error here: the project lookup is then skipped and the shared
  // skills are searched directly.
  auto resolving = SkillToolSupport::resolveProjectPath(arguments, std::move(contextProjectPath));
  const auto projectPath = co_await std::move(resolving);
  const auto name = SkillToolSupport::stringArgument("name", arguments);
  if (!name) throw SkillCreationError::invalidName("name is required");

  std::optional<SkillMetadata> skill;
  const char* source = "project";
  if (projectPath) {
    // Goes to SkillCreationService and not through the cached table of SkillService, so the
    // cache's 30 s lifetime plays no part in what is read.
    auto loading = SkillCreationService::shared()->loadSkill(*projectPath, *name);
    skill = co_await std::move(loading);
  }
  // Shared skills are consulted only after the project lookup came back empty, so a project skill
  // hides a shared one of the same name. An exception from that lookup ends the call without this
  // fallback.
  if (!skill && skillProvider_->provider()) {
    // The box and the name are captured by value, so the lookup on the main actor refers to
    // nothing in this coroutine.
    auto lookup = [box = skillProvider_, wanted = *name] { return box->skill(wanted); };
    skill = co_await platform::async::runOnMainActor(std::move(lookup));
    source = "base";
  }
  if (!skill) {
    // The message names the place that was searched: "<project>/.kivo/skills/api-rules" with a
    // project, plain "api-rules" without one. The text "<project>" is literal, so the real path is
    // not shown.
    std::string missing = projectPath ? "<project>/.kivo/skills/" + *name : *name;
    throw SkillCreationError::notFound(std::move(missing));
  }
  auto content = skill->resolvedContent();
  // Two cases are told apart when no content can be had: if something is present at the content
  // path the file is reported as invalid, otherwise the skill simply has no body and an empty
  // string is returned.
  if (!content) {
    if (exists(skill->contentPath)) throw SkillCreationError::invalidFile(skill->contentPath);
    content = std::string();
  }

  auto object = skillObject(*skill);
  object["content_path"] = skill->contentPath;
  object["content"] = *content;
  // Tells the agent where the skill was found; the writing tools work on project skills, so one
  // marked "base" is not theirs to update or delete.
  object["source"] = source;
  OrderedJson answer = OrderedJson::object();
  answer["success"] = true;
  answer["skill"] = std::move(object);
  co_return document(answer, R"({"success":false})");
}

// --- list_skills ----------------------------------------------------------------------------------

ListSkillsTool::ListSkillsTool(std::shared_ptr<provider_skill::SkillProviding> skillProvider)
    : ProjectScopedAgentTool(definition(
          "list_skills",
          "List available skills. Returns project skills from the .kivo/skills directory plus the shared base skills "
          "(built-in and plugin-contributed), including each skill's name, title, description, triggers and content "
          "path.",
          schema(Json{{"project_path", property("string", projectPathDescription)},
                      {"include_base", property("boolean",
                                                "Include shared base skills (built-in and plugin-contributed) in "
                                                "addition to project skills. Default: true.")},
                      {"include_content",
                       property("boolean",
                                "Include the full SKILL.md body of each skill. Default: false (metadata only).")},
                      {"limit", Json{{"type", "integer"},
                                     {"description", "Maximum number of skills to return. Default: all."},
                                     {"minimum", 0},
                                     {"maximum", 200}}}},
                 {}),
          CommandRiskLevel::safe)),
      skillProvider_(std::make_shared<SkillProvidingBox>(std::move(skillProvider))) {}

std::string ListSkillsTool::displaySummary(const ToolArgumentDictionary&) const { return "列出技能"; }

Task<std::string> ListSkillsTool::run(ToolArgumentDictionary arguments,
                                      std::optional<std::string> contextProjectPath) const {
  // Shared skills are included unless the call says otherwise, while bodies are left out unless
  // asked for.
  const bool includeBase = booleanArgument("include_base", arguments).value_or(true);
  const bool includeContent = booleanArgument("include_content", arguments).value_or(false);
  auto resolving = SkillToolSupport::resolveProjectPath(arguments, std::move(contextProjectPath));
  const auto projectPath = co_await std::move(resolving);

  std::vector<SkillMetadata> skills;
  if (projectPath) {
    // An empty base list is passed so that only the project's own skills come back; the shared
    // ones are merged in below, once the project names have been noted.
    auto scanning = SkillService::shared()->skills(*projectPath, {});
    skills = co_await std::move(scanning);
  }
  // Must be filled before the merge, because the merged list no longer shows which side a skill
  // came from.
  std::unordered_set<std::string> projectNames;
  for (const auto& skill : skills) projectNames.insert(skill.name);
  if (includeBase) {
    std::vector<SkillMetadata> base;
    // With a provider its list is used, read on the main actor; without one the cached built-in
    // skills stand in.
    if (skillProvider_->provider()) {
      auto reading = skillProvider_->allSkills();
      base = co_await std::move(reading);
    } else {
      auto reading = SkillService::shared()->builtinSkills();
      base = co_await std::move(reading);
    }
    // Project skills win over shared ones of the same name. With "a" and "b" in the project and
    // "b" and "c" shared, the result is "a", "b" and "c", and "b" is the project's.
    skills = SkillMergePolicy::merge(std::move(base), std::move(skills));
  }
  if (const auto limit = kit_agent_tool::ToolArgument::intForKey("limit", arguments)) {
    // Clamping comes before the conversion to an unsigned type, where a negative number would turn
    // into a huge one: -5 becomes 0 and 500 becomes 200.
    const auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(*limit, 0, 200));
    // Only ever shortens the list, since resize on a shorter one would add blank skills. The cut
    // follows the merge, so it falls on the combined list in name order and can drop project
    // skills too.
    if (skills.size() > kept) skills.resize(kept);
  }
  // This answer is plain text, not JSON, so whoever reads the result cannot count on parsing it.
  if (skills.empty()) {
    co_return projectPath ? "No skills found under .kivo/skills, and no base skills are available."
                          : "No project is selected and no base skills are available.";
  }

  OrderedJson entries = OrderedJson::array();
  for (const auto& skill : skills) {
    auto object = skillObject(skill);
    // The name alone is enough to tell the origin, because the merge drops each shared skill whose
    // name the project uses.
    object["is_project_skill"] = projectNames.contains(skill.name);
    if (!skill.contentPath.empty()) object["content_path"] = skill.contentPath;
    if (includeContent) {
      // A skill whose body cannot be had stays in the list without a content field, whereas
      // read_skill reports an error or an empty body for it.
      if (auto content = skill.resolvedContent()) object["content"] = std::move(*content);
    }
    entries.push_back(std::move(object));
  }
  OrderedJson answer = OrderedJson::object();
  // Counts the entries returned, after the limit: 30 skills with a limit of 10 give a count of 10.
  answer["count"] = skills.size();
  answer["skills"] = std::move(entries);
  co_return document(answer, R"({"count":0,"skills":[]})");
}

}  // namespace kivo::plugin_skill
