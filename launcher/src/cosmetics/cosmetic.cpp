/*
 * Maps a shop record to and from JSON through one field table that is built in two variants,
 * object and array. Writing uses the object variant only, first into a JSON value and then into
 * text. Reading looks at the kind of the next value and hands the record to the codec of the
 * matching variant. The tables and codecs kept here are function-local statics, built at first use
 * and then shared by later calls.
 */
#include "launcher/src/cosmetics/cosmetic.h"

#include "base/result/result.h"

namespace cosmetics {

namespace json = base::json;

namespace {

// The fields in their order; `required` is the object form's rule, the array
// form requires every field up to `props`.
json::Table<Cosmetic> cosmetic_table(bool array_form) {
  using C = Cosmetic;
  auto text = [&](const char* key, std::string C::*m, bool req) {
    return req || array_form ? json::required_field(key, m) : json::field(key, m);
  };
  // A field of the array prefix must be there by position, but null is accepted in it and leaves
  // the member absent. In the object form the key itself may be missing.
  auto opt = [&]<class M>(const char* key, std::optional<M> C::*m, bool in_array_prefix) {
    if (array_form) return in_array_prefix ? json::required_field(key, m) : json::field(key, m);
    return json::omittable_field(key, m);
  };
  // This order is both the key order of the written text and the position in the array form.
  // Inserting a field in the middle would shift the meaning of arrays in the present layout; a new
  // field belongs at the end, with false as last argument.
  json::Table<C> t{"Cosmetic",
                   {text("id", &C::id, true),
                    text("name", &C::name, true),
                    text("category", &C::category, true),
                    json::required_field("price", &C::price),
                    text("rarity", &C::rarity, true),
                    json::required_field("owned", &C::owned),
                    json::required_field("equipped", &C::equipped),
                    text("color", &C::color, true),
                    opt("texture", &C::texture, true),
                    opt("preview", &C::preview, true),
                    opt("slot", &C::slot, true),
                    opt("model", &C::model, true),
                    opt("brand", &C::brand, true),
                    opt("description", &C::description, true),
                    opt("frames", &C::frames, true),
                    opt("frametime", &C::frametime, true),
                    opt("props", &C::props, true),
                    opt("collection", &C::collection, false),
                    opt("scalable", &C::scalable, false),
                    opt("animated", &C::animated, false),
                    opt("new", &C::is_new, false),
                    opt("creator", &C::creator, false),
                    opt("emoteUrl", &C::emote_url, false)}};
  t.array_form = array_form;
  return t;
}

}  // namespace

bool is_free_emote(const Cosmetic& item) {
  return item.category == kEmotesCategory && item.price == 0;
}

const json::Table<Cosmetic>& Cosmetic::table() {
  static const json::Table<Cosmetic> table = cosmetic_table(false);
  return table;
}

json::Value cosmetics_value(const std::vector<Cosmetic>& list) {
  static const json::Codec<std::vector<Cosmetic>> codec =
      json::list(json::record(Cosmetic::table()));
  return json::encode(list, codec);
}

base::Result<std::string> write_cosmetics_json(const std::vector<Cosmetic>& list) {
  // An exception from building or writing the value becomes an error result here, while a direct
  // call of cosmetics_value lets it through.
  try {
    return json::write(cosmetics_value(list));
  } catch (const std::exception& e) {
    return base::fail(base::ErrorKind::invalid, std::string(e.what()));
  }
}

const json::Codec<Cosmetic>& parse_cosmetic() {
  static const json::Codec<Cosmetic> codec = [] {
    auto as_object = json::record(cosmetic_table(false));
    auto as_array = json::record(cosmetic_table(true));
    json::Codec<Cosmetic> c;
    // The codecs are captured by value, because the two locals are gone once this initialiser
    // returns.
    c.read = [as_object, as_array](json::Reader& r, Cosmetic& out) {
      const auto kind = r.peek();
      // Peeking can fail on broken text, so the kind is used only after this check.
      if (r.failed()) return false;
      // Kinds other than array go to the object codec, which refuses a bare string or null.
      return kind == json::Reader::Kind::array ? as_array.read(r, out) : as_object.read(r, out);
    };
    // Writing has one form: a record read from an array is written back as an object.
    c.write = json::record(Cosmetic::table()).write;
    return c;
  }();
  return codec;
}

json::Result<std::vector<Cosmetic>> parse_cosmetics_json(std::string_view text) {
  return json::decode(text, json::list(parse_cosmetic()));
}

}  // namespace cosmetics
