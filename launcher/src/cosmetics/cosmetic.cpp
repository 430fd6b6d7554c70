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
  auto opt = [&]<class M>(const char* key, std::optional<M> C::*m, bool in_array_prefix) {
    return array_form && in_array_prefix ? json::required_field(key, m) : json::field(key, m);
  };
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

template <class T>
void put(json::Value& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

}  // namespace

bool is_free_emote(const Cosmetic& item) {
  return item.category == kEmotesCategory && item.price == 0;
}

json::Value cosmetics_value(const std::vector<Cosmetic>& list) {
  json::Value out = json::Value::array();
  for (const Cosmetic& c : list) {
    json::Value o = json::Value::object();
    o["id"] = c.id;
    o["name"] = c.name;
    o["category"] = c.category;
    o["price"] = c.price;
    o["rarity"] = c.rarity;
    o["owned"] = c.owned;
    o["equipped"] = c.equipped;
    o["color"] = c.color;
    put(o, "texture", c.texture);
    put(o, "preview", c.preview);
    put(o, "slot", c.slot);
    put(o, "model", c.model);
    put(o, "brand", c.brand);
    put(o, "description", c.description);
    put(o, "frames", c.frames);
    put(o, "frametime", c.frametime);
    put(o, "props", c.props);
    put(o, "collection", c.collection);
    put(o, "scalable", c.scalable);
    put(o, "animated", c.animated);
    put(o, "new", c.is_new);
    put(o, "creator", c.creator);
    put(o, "emoteUrl", c.emote_url);
    out.push_back(std::move(o));
  }
  return out;
}

base::Result<std::string> write_cosmetics_json(const std::vector<Cosmetic>& list) {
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
    c.read = [as_object, as_array](json::Reader& r, Cosmetic& out) {
      const auto kind = r.peek();
      if (r.failed()) return false;
      return kind == json::Reader::Kind::array ? as_array.read(r, out) : as_object.read(r, out);
    };
    c.write = [](const Cosmetic& v) { return cosmetics_value({v})[0]; };
    return c;
  }();
  return codec;
}

json::Result<std::vector<Cosmetic>> parse_cosmetics_json(std::string_view text) {
  return json::decode(text, json::list(parse_cosmetic()));
}

}  // namespace cosmetics
