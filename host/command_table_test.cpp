/*
 * Checks dispatch_command and argument reading against a small table of probe commands. Each test
 * builds an Invoke with call(), whose responder writes the outcome into an Answer. The test
 * dispatches it with fake services and a fake app and compares the answer's flag and text. Probe's
 * run counter shows whether a body got past its argument reads. A last test feeds
 * read_unsigned_array a large byte array directly.
 */
#include "host/command_table.h"

#include <gtest/gtest.h>

#include "framework/bridge.h"
#include "host/fakes.h"

namespace kestrio::host {
namespace {

// done tells whether the responder was called at all; ok and text hold its outcome.
struct Answer {
  bool done = false, ok = false;
  std::string text;
};

framework::Invoke call(std::string name, std::string args_json, Answer& answer) {
  framework::Invoke invoke;
  invoke.command = std::move(name);
  // The argument text is assumed to parse; each case here passes a JSON object.
  invoke.args = *framework::RawArgs::parse(std::move(args_json));
  invoke.window_label = "main";
  invoke.responder = framework::Responder([&answer](bool ok, std::string text) {
    answer.done = true;
    answer.ok = ok;
    answer.text = std::move(text);
  });
  return invoke;
}

// A table of probe commands, one per argument kind, recording what they read.
struct Probe {
  CommandTable table;
  int runs = 0;
  // Each body reads its arguments first and counts a run only after every read succeeds, so runs
  // stays 0 whenever an argument error is answered.
  Probe() {
    table.add("text", [this](const CommandArgs& a, CallContext&) -> Result<Json> {
      auto t = a.text("value");
      if (!t) return fail(t.error());
      ++runs;
      return *t;
    });
    table.add("flag", [this](const CommandArgs& a, CallContext&) -> Result<Json> {
      auto b = a.boolean("enabled");
      if (!b) return fail(b.error());
      ++runs;
      return *b;
    });
    table.add("two", [this](const CommandArgs& a, CallContext&) -> Result<Json> {
      // fileName is read before fileData, so with both missing the error names fileName.
      auto name = a.text("fileName");
      if (!name) return fail(name.error());
      auto data = a.bytes("fileData");
      if (!data) return fail(data.error());
      ++runs;
      return data->size();
    });
    table.add("pids", [this](const CommandArgs& a, CallContext&) -> Result<Json> {
      auto p = a.process_numbers("pids");
      if (!p) return fail(p.error());
      ++runs;
      return *p;
    });
    table.add("async", Runs::task, [this](const CommandArgs&, CallContext&) -> Result<Json> {
      ++runs;
      return "done";
    });
    // Throws from the body so that run_and_answer's turning of the exception text into a rejection
    // is exercised.
    table.add("throws", [](const CommandArgs&, CallContext&) -> Result<Json> {
      throw std::runtime_error("boom");
    });
  }
};

TEST(DispatchCommand, UnknownNamesAreNotHandledExactMatchOnly) {
  Probe probe;
  FakeServices fakes;
  FakeApp app;
  for (const char* name : {"TEXT", "text ", "Text", "", "nope"}) {
    Answer answer;
    // Changed letter case, a trailing space, the empty name and an unknown name all miss the table
    // and leave the responder uncalled.
    EXPECT_FALSE(dispatch_command(probe.table, fakes.services, call(name, "{}", answer), app)) << name;
    EXPECT_FALSE(answer.done);
    EXPECT_EQ(framework::not_found_text(name), std::string("Command ") + name + " not found");
  }
  EXPECT_EQ(probe.runs, 0);
}

// Each case pins the full rejection text, including the reader's description of the value it
// found.
TEST(DispatchCommand, ArgumentErrorsNameKeyAndCommandAndRunNothing) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"flag", R"({})", "invalid args `enabled` for command `flag`: command flag missing required key enabled"},
      {"flag", R"({"enabled":"true"})",
       "invalid args `enabled` for command `flag`: invalid type: string \"true\", expected a boolean"},
      {"flag", R"({"enabled":null})", "invalid args `enabled` for command `flag`: invalid type: null, expected a boolean"},
      {"flag", R"({"enabled":1})", "invalid args `enabled` for command `flag`: invalid type: integer `1`, expected a boolean"},
      {"text", R"({"value":5})", "invalid args `value` for command `text`: invalid type: integer `5`, expected a string"},
      {"text", R"({"value":[1]})", "invalid args `value` for command `text`: invalid type: sequence, expected a string"},
      {"text", R"({"value":{}})", "invalid args `value` for command `text`: invalid type: map, expected a string"},
      {"two", R"({})", "invalid args `fileName` for command `two`: command two missing required key fileName"},
      {"two", R"({"fileName":"a.pdf"})", "invalid args `fileData` for command `two`: command two missing required key fileData"},
      {"two", R"({"fileName":"a","fileData":[1,256]})",
       "invalid args `fileData` for command `two`: invalid value: integer `256`, expected u8"},
      {"two", R"({"fileName":"a","fileData":[1,2,300,4]})",
       "invalid args `fileData` for command `two`: invalid value: integer `300`, expected u8"},
      {"two", R"({"fileName":"a","fileData":[-1]})",
       "invalid args `fileData` for command `two`: invalid value: integer `-1`, expected u8"},
      {"two", R"({"fileName":"a","fileData":[1.5]})",
       "invalid args `fileData` for command `two`: invalid type: floating point `1.5`, expected u8"},
      {"two", R"({"fileName":"a","fileData":["1"]})",
       "invalid args `fileData` for command `two`: invalid type: string \"1\", expected u8"},
      {"two", R"({"fileName":"a","fileData":"abc"})",
       "invalid args `fileData` for command `two`: invalid type: string \"abc\", expected a sequence"},
      {"pids", R"({"pids":[4294967296]})",
       "invalid args `pids` for command `pids`: invalid value: integer `4294967296`, expected u32"},
      // A string the reader cannot take is described by its text, never by the parser's message.
      {"flag", R"({"enabled":"\ud800"})",
       "invalid args `enabled` for command `flag`: invalid type: string \"\xEF\xBF\xBD\", expected a boolean"},
      {"two", R"({"fileName":"a","fileData":["\udc00\u0000"]})",
       "invalid args `fileData` for command `two`: invalid type: string \"\xEF\xBF\xBD\\u0000\", expected u8"},
  };
  // A fresh probe per case, so runs counts only this case's body.
  for (const auto& c : cases) {
    Probe probe;
    FakeServices fakes;
    FakeApp app;
    Answer answer;
    // An argument error still counts as handled: the call is answered with a rejection.
    EXPECT_TRUE(dispatch_command(probe.table, fakes.services, call(c.command, c.args, answer), app));
    EXPECT_TRUE(answer.done);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.text, c.error);
    EXPECT_EQ(probe.runs, 0) << c.args;
  }
}

TEST(DispatchCommand, ValuesAreReadAndExtraKeysIgnored) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  } cases[] = {
      {"text", R"({"value":"zażółć \"x\"","target":"downloads"})", R"("zażółć \"x\"")"},
      {"flag", R"({ "enabled" : false , "app": 1 })", "false"},
      {"two", R"({"fileName":"a.pdf","fileData":[0, 255 ,37,80]})", "4"},
      {"two", R"({"fileName":"a.pdf","fileData":[]})", "0"},
      {"two", R"({"fileName":"a.pdf","fileData":[ 7 , 8 ,9, 255 ]})", "4"},
      {"two", R"({"fileName":"a.pdf","fileData":[255,0,10,99,100]})", "5"},
      {"pids", R"({"pids":[0,1,4294967295]})", "[0,1,4294967295]"},
      // A repeated key keeps its last value.
      {"flag", R"({"enabled":"x","enabled":true})", "true"},
      {"flag", R"({"enabled":true,"x":1,"enabled":false,"y":2})", "false"},
      // Unpaired surrogates read as U+FFFD; a NUL stays in the text; keys may be escaped.
      {"text", R"({"value":"log \ud800"})", "\"log \xEF\xBF\xBD\""},
      {"text", R"({"value":"\udc00 log"})", "\"\xEF\xBF\xBD log\""},
      {"text", R"({"value":"a\u0000b"})", R"("a\u0000b")"},
      {"text", R"({"v\u0061lue":"escaped key"})", R"("escaped key")"},
  };
  // Cases include whitespace around keys and elements, which moves byte arrays off the fast path
  // partway. "[0, 255 ,37,80]" takes 0 on the fast path and the rest in the general loop, while
  // "[255,0,10,99,100]" stays on the fast path to the end.
  for (const auto& c : cases) {
    Probe probe;
    FakeServices fakes;
    FakeApp app;
    Answer answer;
    ASSERT_TRUE(dispatch_command(probe.table, fakes.services, call(c.command, c.args, answer), app));
    EXPECT_TRUE(answer.ok) << c.args << " -> " << answer.text;
    // The answer text is the body's result as JSON, so the byte cases answer with the element
    // count.
    EXPECT_EQ(answer.text, c.answer);
  }
}

TEST(DispatchCommand, ManyUnknownKeysAreIgnored) {
  // Unknown keys before and after the one read, and a repeat of it among them.
  std::string args = R"({"value":"first")";
  // 100000 unknown keys, with a second "value" inserted after k60000; the last occurrence is the
  // one read, so the answer is "last".
  for (int i = 0; i < 100000; ++i) {
    args += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    if (i == 60000) args += R"(,"value":"last")";
  }
  args += "}";
  Probe probe;
  FakeServices fakes;
  FakeApp app;
  Answer answer;
  ASSERT_TRUE(dispatch_command(probe.table, fakes.services, call("text", std::move(args), answer), app));
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, R"("last")");
}

TEST(DispatchCommand, TaskCommandsRunOnTheTaskRuntimeAndExceptionsBecomeErrors) {
  Probe probe;
  FakeServices fakes;
  FakeApp app;
  Answer answer;
  // The fake app counts spawned tasks. The answer is checked right after dispatch returns, so the
  // test relies on the fake running the task before that.
  EXPECT_TRUE(dispatch_command(probe.table, fakes.services, call("async", "{}", answer), app));
  EXPECT_EQ(app.tasks, 1);
  EXPECT_EQ(answer.text, "\"done\"");

  Answer thrown;
  EXPECT_TRUE(dispatch_command(probe.table, fakes.services, call("throws", "{}", thrown), app));
  // std::runtime_error derives from std::exception, so its message reaches the responder as the
  // rejection text.
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.text, "boom");
}

TEST(ReadUnsignedArray, LargeArrayRoundTrips) {
  std::string json = "[";
  // Values cycle through 0..255, so one-, two- and three-digit elements all pass through the byte
  // fast path, which ends at ']' after the last.
  for (int i = 0; i < 100000; ++i) json += std::to_string(i % 256) + (i + 1 < 100000 ? "," : "]");
  std::vector<std::uint8_t> bytes;
  std::string reason;
  ASSERT_TRUE(read_unsigned_array(json, 255, "u8", nullptr, &bytes, reason)) << reason;
  ASSERT_EQ(bytes.size(), 100000u);
  // Every position is compared, so a misread element anywhere fails the test.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(bytes[i], i % 256);
}

}  // namespace
}  // namespace kestrio::host
