/*
 * Builds the codecs that turn event payloads into the JSON the page gets, and lists the events for
 * the command surface. The header's Event constants hold pointers to these codec functions, so
 * emit() fetches the codec only when it sends, and info() fetches it to read type and shapes. Each
 * codec is a function-local static: built on the first call, then handed out by reference. The key
 * strings and their order below are the wire format, so renaming or reordering one changes what
 * the page reads.
 */
#include "launcher/src/events/events.h"

namespace events {

namespace json = base::json;

namespace {

template <class R>
json::Codec<R> object_codec(std::string name, std::vector<json::Field<R>> fields) {
  json::Table<R> t;
  t.name = std::move(name);
  // Left at its default, a table also reads a record written as an array of values, as the
  // extra-mods records do; an event payload is an object only.
  t.array_form = false;
  t.fields = std::move(fields);
  return json::record(std::move(t));
}

// Shared by the install and prefetch payloads, so both name a stage alike. No EmptyName is given,
// since every Stage has a non-empty name.
const json::Codec<Stage>& stage_codec() {
  static const json::Codec<Stage> c = json::enum_codec<Stage>(kStageType);
  return c;
}

}  // namespace

// Built by hand because there are no fields to describe: the writer ignores the value and gives
// null.
const json::Codec<Nothing>& Nothing::codec() {
  static const json::Codec<Nothing> c{[](json::Reader& r, Nothing&) { return r.consume_null(); },
                                      [](const Nothing&) { return json::Value(nullptr); }, "null"};
  return c;
}

// A bool has no codec() member to point at, so this free function supplies the pointer Event<bool>
// needs.
const json::Codec<bool>& flag_codec() {
  static const json::Codec<bool> c = json::codec<bool>();
  return c;
}

// GameMode::none is spelled "", which is a value of its own here; hence EmptyName::value.
const json::Codec<GameState>& GameState::codec() {
  static const json::Codec<GameState> c = object_codec<GameState>(
      "GameState",
      {json::field("running", &GameState::running),
       json::field("mode", &GameState::mode,
                   json::enum_codec<GameMode>(kGameModeType, json::EmptyName::value))});
  return c;
}

const json::Codec<InstallProgress>& InstallProgress::codec() {
  static const json::Codec<InstallProgress> c = object_codec<InstallProgress>(
      "InstallProgress",
      {json::field("stage", &InstallProgress::stage, stage_codec()),
       json::field("done", &InstallProgress::done), json::field("total", &InstallProgress::total),
       json::field("label", &InstallProgress::label),
       json::omittable_field("failure", &InstallProgress::failure,
                             json::nullable(json::WireFailure::codec())),
       json::omittable_field("bytesDone", &InstallProgress::bytes_done),
       json::omittable_field("bytesTotal", &InstallProgress::bytes_total),
       json::omittable_field("percent", &InstallProgress::percent),
       json::omittable_field("waiting", &InstallProgress::waiting)});
  return c;
}

const json::Codec<ServiceState>& ServiceState::codec() {
  static const json::Codec<ServiceState> c = object_codec<ServiceState>(
      "ServiceState",
      {json::field("service", &ServiceState::service, json::service_codec()),
       json::omittable_field("area", &ServiceState::area, json::nullable(json::area_codec())),
       json::field("reachable", &ServiceState::reachable),
       json::omittable_field("kind", &ServiceState::kind, json::nullable(json::kind_codec()))});
  return c;
}

const json::Codec<PrefetchStatus>& PrefetchStatus::codec() {
  static const json::Codec<PrefetchStatus> c = object_codec<PrefetchStatus>(
      "PrefetchStatus",
      {json::field("state", &PrefetchStatus::state,
                   json::enum_codec<PrefetchState>(kPrefetchStateType, json::EmptyName::value)),
       json::field("percent", &PrefetchStatus::percent),
       json::field("label", &PrefetchStatus::label),
       json::omittable_field("stage", &PrefetchStatus::stage, json::nullable(stage_codec())),
       json::omittable_field("bytesDone", &PrefetchStatus::bytes_done),
       json::omittable_field("bytesTotal", &PrefetchStatus::bytes_total),
       json::omittable_field("failure", &PrefetchStatus::failure,
                             json::nullable(json::WireFailure::codec()))});
  return c;
}

// `total` is a plain field, so an unknown size is written as null: 5 bytes so far gives
// {"downloaded":5,"total":null,"done":false}.
const json::Codec<UpdateProgress>& UpdateProgress::codec() {
  static const json::Codec<UpdateProgress> c = object_codec<UpdateProgress>(
      "UpdateProgress",
      {json::field("downloaded", &UpdateProgress::downloaded),
       json::field("total", &UpdateProgress::total), json::field("done", &UpdateProgress::done)});
  return c;
}

// Kept by hand, in the order of the event names. Calling info() builds any codec that has not been
// used yet.
std::vector<EventInfo> all() {
  return {info(kAccountChanged), info(kGameState),        info(kInstallProgress),
          info(kNetworkState),   info(kPrefetchProgress), info(kServerOffline),
          info(kServiceState),   info(kSignInExpired),    info(kUpdateProgress)};
}

}  // namespace events
