#!/usr/bin/env python3
"""Builds the shop's catalogue and all of its art under public/cosmetics/.

Run from anywhere: `python3 launcher/ui/tools/make_cosmetics.py`. The output is
committed; the build does not need Python. Everything is drawn here from the
item's colour and kind, so the same script always gives the same bytes.

Writes:
  cosmetics/catalog.json                   the catalogue (also compiled into the launcher)
  cosmetics/<cape id>.png                  cape textures, 128 x 64
  cosmetics/<cape id>_anim.png             frame strips of the animated capes
  cosmetics/skin_default.png               the default player skin
  cosmetics/<emote id>.gif                 emote previews
  cosmetics/emotes/<name>.json             emote animations (key frames per body part)
  cosmetics/props/<prop>.json              props held during an emote
  cosmetics/wearables/<id>.json            wearable models
  cosmetics/wearables/<id>.png             wearable textures
"""

import hashlib
import json
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "public", "cosmetics")

# ---------------------------------------------------------------------------
# Ids in catalogue order, one run per category.

RUNS = [
    ("Capes", "cape", """cape_goud cape_biljet cape_neon cape_politie cape_casino cape_oprichter
      cape_zonsondergang cape_smaragd cape_clubnacht cape_noorderlicht cape_lavastroom
      cape_datastroom cape_regenboog cape_oranjegekte cape_grachten cape_marmer cape_carbon
      cape_robijn cape_sterrenhemel cape_oud_nieuw cape_kluisdeur cape_gouden_tijger cape_oceaan
      cape_onweer cape_spoedrit cape_rode_haan cape_hologram cape_koningsmantel cape_stadscamo
      cape_plasma cape_diamanthandel cape_muntenregen cape_skyline cape_ijspegel cape_stoplicht"""),
    ("Emotes", "emote", """emote_zwaaien emote_shuffle emote_geld_tellen emote_geldregen
      emote_salueren emote_klappen emote_shuffle_rivierloop emote_shuffle_zijstap
      emote_shuffle_hakteen emote_shuffle_kruis emote_groove_kopknik emote_groove_tweestap
      emote_groove_schouderrol emote_groove_armgolf emote_groove_straatbounce
      emote_groove_stampklap emote_groove_heupswing emote_groove_houseschok
      emote_groove_polderpolka emote_groove_spaghetti emote_groove_schaar emote_robot_modus
      emote_robot_servo emote_robot_systeemstart emote_glide_zweefpas emote_glide_ijsbaan
      emote_glide_zijwaarts emote_toprock_basis emote_toprock_kruisstap emote_toprock_molenwiek
      emote_toprock_bevriezen emote_dans_discovinger emote_dans_technopomp emote_dans_lijstwerk
      emote_dans_carnaval emote_dans_salsa emote_dans_slowmotion emote_viering_overwinning
      emote_viering_kampioen emote_viering_vuist emote_viering_knieval emote_viering_buiging
      emote_viering_juichen emote_viering_geldkanon emote_gebaar_duim emote_gebaar_facepalm
      emote_gebaar_schouders emote_gebaar_wenken emote_gebaar_nee emote_gebaar_ja
      emote_gebaar_nadenken emote_gebaar_bellen emote_gebaar_horloge emote_gebaar_rekken
      emote_gebaar_armen_over emote_gebaar_kushandje emote_gebaar_gapen emote_gebaar_kaarten
      emote_gebaar_dobbelen emote_gebaar_fooi emote_gebaar_stoppen emote_biljetten_tellen
      emote_geldregen_stapel emote_selfie emote_frisdrank_spray emote_koffie_drinken
      emote_boombox emote_trofee emote_autosleutels emote_koffer_open emote_dobbelstenen
      emote_microfoon emote_vlag_zwaaien emote_vissen emote_paraplu emote_luchtgitaar
      emote_dj_set emote_sterretje emote_confettikanon emote_ballonnen emote_makelaar_verkocht
      emote_politiebadge emote_klembord emote_moersleutel emote_pizzabezorger emote_taxi
      emote_krant_lezen emote_fooi_biljet"""),
    ("Hoofd", "hoofd", """bandana_hoofd_blauw bandana_hoofd_zwart muts_oranje muts_bordeaux
      pet_tavenmoor pet_snapback_zwart vissershoed_camo hoed_fedora pet_royale_wit
      koptelefoon_neon fedora_krijtstreep cowboyhoed koptelefoon_pomme vissershoed_monarca
      kroon_zilver pet_velluto_monogram kroon_burgemeester pet_lusso_goud kroon_keizer"""),
    ("Gezicht", "gezicht", """zonnebril studiebril ronde_bril bandana_rood gezichtsbandana_groen
      gezichtsbandana_zwart pilotenbril_spiegel skibril pilotenbril_goud monocle
      schildbril_prisma galamasker luxe_montuur_lusso ledmasker"""),
    ("Nek", "nek", """strik_gala sjaal_club telefoontasje schoudertas_zwart hanger_tm
      touwketting_ster sjaal_zijde ketting_goud parelketting sjaal_monarca cubaanse_ketting_goud
      schoudertas_velluto cubaanse_ketting_ijs"""),
    ("Pols", "pols", """armband_kralen leren_manchet horloge_leer armbanden_duo slimhorloge_sport
      horloge_goud armband_goud slimhorloge_pomme horloge_giardino horloge_mare armband_tennis
      horloge_imperatore horloge_ghiaccio"""),
    ("Rug", "rug", """rugzak_school rugzak skateboard rugzak_trekking surfplank geldzak
      gitaar_akoestisch vleugels_nacht vleugels_geld rugzak_velluto vleugels_engel vleugels_neon
      jetpack vleugels_goud"""),
    ("Benen", "benen", """kniebeschermers zomershort skinny_zwart spijkerbroek_gescheurd cargo_khaki
      cargo_stadscamo trainingsbroek_tempo jogger_brezza golfbroek_ruit leren_broek
      pantalon_velluto monogrambroek_lusso"""),
    ("Voeten", "voeten", """slippers_sokken werkschoenen instapper_dambord sneaker_dikke_zool
      sneaker_royale cowboylaarzen hightop_fiero runner_neon chelsea_velluto loafers_lusso
      hightop_kampioen"""),
    ("Vleugels", "vleugels", """vleugels_draak_zwart vleugels_draak_rood vleugels_draak_groen
      vleugels_draak_blauw vleugels_draak_goud vleugels_demon_zwart vleugels_demon_rood
      vleugels_demon_paars vleugels_engel_wit vleugels_engel_zwart vleugels_engel_goud
      vleugels_vlinder_blauw vleugels_vlinder_roze vleugels_vlinder_monarch vleugels_neon_groen
      vleugels_neon_roze vleugels_neon_blauw vleugels_vleermuis vleugels_feniks
      vleugels_ijskristal vleugels_jetpack"""),
    ("Hoofd", "hoofd", """hoorns_duivel_zwart hoorns_duivel_rood hoorns_duivel_wit
      hoorns_duivel_goud halo konijnenmuts konijnenmuts_zwart kattenoren kattenoren_wit
      astronautenhelm feestmuts hoge_hoed koksmuts tovenaarshoed vikinghelm politiepet
      brandweerhelm kerstmuts ledband antenne_cyber koptelefoon_kat"""),
    ("Gezicht", "gezicht", """bril_3d vr_bril gasmasker clownsneus snor ooglapje cybervizier
      schedelmasker snorkel"""),
    ("Metgezellen", "metgezel", """metgezel_drone metgezel_papegaai metgezel_spook
      metgezel_babydraak_zwart metgezel_babydraak_groen metgezel_babydraak_rood metgezel_minime
      metgezel_geldzak metgezel_ballon metgezel_bij metgezel_satelliet metgezel_robot
      metgezel_kwal metgezel_uil"""),
    ("Aura's", "aura", """aura_munten aura_sterren aura_vuur aura_ijs aura_noten aura_hartjes
      aura_bliksem aura_schedels aura_smaragd aura_regenboog"""),
    ("Pakken", "pak", """pak_smoking pak_astronaut pak_politie pak_brandweer pak_hazmat
      pak_trainingspak pak_ridder pak_cyber pak_kok pak_gevangene pak_spook pak_kerstman"""),
    ("Rug", "rug", "rug_zwaard rug_gitaar_elektrisch rug_jetpack_neon rug_lantaarn"),
    ("Voeten", "voeten", "laarzen_punk laarzen_punk_rood"),
    ("Benen", "benen", "riem_schedel"),
    ("Nek", "nek", "ketting_zwarthart"),
]

# Price range per category: (lowest, highest); both occur.
CATEGORY_PRICES = {
    "Capes": (0, 2800), "Emotes": (0, 2000), "Hoofd": (150, 3500), "Gezicht": (150, 2400),
    "Nek": (200, 2800), "Pols": (150, 3800), "Rug": (200, 3200), "Benen": (150, 2600),
    "Voeten": (120, 3000), "Vleugels": (1200, 3600), "Metgezellen": (600, 2600),
    "Aura's": (1000, 2400), "Pakken": (500, 2800),
}

RARITIES = ["gewoon", "zeldzaam", "episch", "legendarisch", "mythisch"]
# Price range per rarity for items that are for sale; price 0 is only for the
# free emotes ("gewoon") and the founders' cape ("legendarisch").
RARITY_PRICES = {
    "gewoon": (100, 350), "zeldzaam": (250, 800), "episch": (650, 1500),
    "legendarisch": (1500, 2500), "mythisch": (2000, 3800),
}
# How many items of each rarity a category has (gewoon .. mythisch).
RARITY_SPLIT = {
    "Capes": (5, 8, 8, 9, 5), "Emotes": (30, 31, 15, 10, 2), "Hoofd": (8, 10, 5, 11, 6),
    "Gezicht": (6, 7, 5, 4, 1), "Nek": (3, 4, 3, 2, 2), "Pols": (3, 3, 2, 2, 3),
    "Rug": (4, 5, 3, 3, 3), "Benen": (3, 4, 3, 2, 1), "Voeten": (2, 4, 4, 2, 1),
    "Vleugels": (0, 0, 5, 10, 6), "Metgezellen": (0, 2, 5, 5, 2), "Aura's": (0, 0, 3, 5, 2),
    "Pakken": (0, 3, 4, 3, 2),
}

ANIMATED_CAPES = {
    "cape_clubnacht": (12, 2, 1600, "legendarisch"),
    "cape_noorderlicht": (12, 3, 1800, "legendarisch"),
    "cape_lavastroom": (12, 2, 2200, "mythisch"),
    "cape_datastroom": (10, 2, 1400, "episch"),
    "cape_sterrenhemel": (12, 3, 1500, "legendarisch"),
    "cape_oud_nieuw": (12, 2, 2400, "mythisch"),
    "cape_onweer": (8, 3, 1700, "legendarisch"),
    "cape_hologram": (12, 2, 2600, "mythisch"),
    "cape_plasma": (12, 2, 2800, "mythisch"),
}

FIXED = {
    "cape_goud": dict(name="Gouden Kluis", price=1200, rarity="legendarisch", color="#e7b84a",
                      description="Goud verloop met een munt in het midden."),
    "cape_oprichter": dict(name="Oprichter", price=0, rarity="legendarisch", color="#1a1a1d",
                           description="Alleen voor de eerste spelers. Niet te koop."),
    "emote_zwaaien": dict(name="Zwaaien", price=0, rarity="gewoon"),
    "emote_gebaar_ja": dict(name="Ja knikken", price=0, rarity="gewoon"),
    "emote_gebaar_nee": dict(name="Nee schudden", price=0, rarity="gewoon"),
}
FREE = {"cape_oprichter", "emote_zwaaien", "emote_gebaar_ja", "emote_gebaar_nee"}

NO_DESCRIPTION = {"pet_tavenmoor", "hoed_fedora", "kroon_burgemeester", "zonnebril",
                  "bandana_rood", "ketting_goud", "horloge_goud", "rugzak", "vleugels_geld"}

BRANDS = [("Pomme", 15), ("Lusso", 9), ("Stoer", 8), ("Tempo", 8), ("Brezza", 7),
          ("Royale", 7), ("Dijkwerk", 6), ("Fiero", 6), ("Monarca", 5), ("Velluto", 5),
          ("Nordlicht", 4), ("Orologi", 4)]
NAMED_BRANDS = {
    "koptelefoon_pomme": "Pomme", "slimhorloge_pomme": "Pomme",
    "luxe_montuur_lusso": "Lusso", "pet_lusso_goud": "Lusso", "loafers_lusso": "Lusso",
    "monogrambroek_lusso": "Lusso", "trainingsbroek_tempo": "Tempo", "jogger_brezza": "Brezza",
    "pet_royale_wit": "Royale", "sneaker_royale": "Royale", "hightop_fiero": "Fiero",
    "vissershoed_monarca": "Monarca", "sjaal_monarca": "Monarca",
    "pet_velluto_monogram": "Velluto", "schoudertas_velluto": "Velluto",
    "rugzak_velluto": "Velluto", "chelsea_velluto": "Velluto", "pantalon_velluto": "Velluto",
    "horloge_giardino": "Orologi", "horloge_mare": "Orologi", "horloge_imperatore": "Orologi",
    "horloge_ghiaccio": "Orologi",
}
# Items that carry no brand: the house's own and the costume pieces.
UNBRANDED = {"pet_tavenmoor", "hanger_tm", "kroon_burgemeester", "kroon_keizer", "kroon_zilver",
             "geldzak", "vleugels_nacht", "vleugels_geld", "vleugels_engel", "vleugels_neon",
             "vleugels_goud", "jetpack", "hightop_kampioen", "kniebeschermers"}

COLLECTIONS = {
    "Halloween": """hoorns_duivel_zwart hoorns_duivel_rood hoorns_duivel_wit hoorns_duivel_goud
      vleugels_demon_zwart vleugels_demon_rood vleugels_demon_paars vleugels_vleermuis
      metgezel_spook pak_spook schedelmasker aura_schedels tovenaarshoed rug_lantaarn
      laarzen_punk laarzen_punk_rood riem_schedel""",
    "Cyberpunk": """ledband antenne_cyber koptelefoon_kat cybervizier vr_bril metgezel_drone
      metgezel_robot pak_cyber vleugels_neon_groen vleugels_neon_roze vleugels_neon_blauw""",
    "Winter": "kerstmuts pak_kerstman vleugels_ijskristal aura_ijs",
    "Ruimte": "astronautenhelm pak_astronaut metgezel_satelliet",
}

ANIMATED_HOOFD = {"halo", "kattenoren", "kattenoren_wit", "astronautenhelm", "feestmuts",
                  "tovenaarshoed", "ledband", "antenne_cyber", "koptelefoon_kat"}
ANIMATED_RUG = {"rug_jetpack_neon"}
SCALABLE_HOOFD = {"hoge_hoed", "tovenaarshoed", "kroon_keizer", "astronautenhelm"}

TAGS = {"vleugels_draak_zwart": "draak", "vleugels_draak_rood": "draak",
        "vleugels_draak_groen": "draak", "vleugels_draak_blauw": "draak",
        "vleugels_draak_goud": "draak", "metgezel_babydraak_zwart": "draak",
        "metgezel_babydraak_groen": "draak", "metgezel_babydraak_rood": "draak",
        "vleugels_engel_wit": "engel", "vleugels_engel_zwart": "engel",
        "vleugels_engel_goud": "engel"}

# Emotes that need no prop; every other emote holds one.
PLAIN_EMOTES = set("""emote_zwaaien emote_shuffle emote_salueren emote_klappen
  emote_shuffle_rivierloop emote_shuffle_zijstap emote_shuffle_hakteen emote_shuffle_kruis
  emote_groove_kopknik emote_groove_tweestap emote_groove_schouderrol emote_groove_armgolf
  emote_groove_heupswing emote_robot_modus emote_glide_zweefpas emote_glide_ijsbaan
  emote_glide_zijwaarts emote_toprock_basis emote_toprock_kruisstap emote_gebaar_nee
  emote_gebaar_ja emote_gebaar_schouders emote_gebaar_facepalm emote_gebaar_wenken""".split())

PROPS = """biljet munt geldstapel koffiebeker frisdrank telefoon boombox trofee autosleutels
  koffer dobbelsteen microfoon vlag hengel paraplu gitaar draaitafel sterretje confettikanon
  ballon verkocht_bord politiebadge klembord moersleutel pizzadoos taxibord krant speelkaarten
  glitterbal lichtstaaf rode_roos vuurwerk megafoon zonnehoed waaier rookwolk""".split()

# Standing poses the page shows between emotes.
POSES = """staan wachten leunen rusten armen_zij kijken_links kijken_rechts wiebelen ademen
  gapen_kort knikje gewicht_links""".split()

PALETTE = ["#e7b84a", "#c0392b", "#2e86de", "#27ae60", "#8e44ad", "#f39c12", "#16a085",
           "#d35400", "#2c3e50", "#e84393", "#00cec9", "#6c5ce7", "#fdcb6e", "#b2bec3",
           "#55efc4", "#ff7675", "#a29bfe", "#fab1a0", "#0984e3", "#636e72"]
COLOR_WORDS = {"goud": "#e7b84a", "zilver": "#c8ccd0", "zwart": "#1f1f24", "rood": "#c0392b",
               "blauw": "#2e86de", "groen": "#27ae60", "wit": "#f2f2f2", "roze": "#e84393",
               "paars": "#8e44ad", "oranje": "#e67e22", "neon": "#39ff88", "ijs": "#a8e6ff",
               "smaragd": "#1abc9c", "robijn": "#b3123f", "bordeaux": "#7b1e3a",
               "khaki": "#a39166", "camo": "#5b6b3a", "regenboog": "#ff6f61",
               "plasma": "#b84dff", "hologram": "#7fe7ff", "carbon": "#2b2b2b"}


def stable(text, modulo):
    return int(hashlib.sha256(text.encode()).hexdigest(), 16) % modulo


def color_of(item_id):
    for word, color in COLOR_WORDS.items():
        if word in item_id.split("_"):
            return color
    return PALETTE[stable(item_id, len(PALETTE))]


def display_name(item_id, slot):
    words = item_id.split("_")
    if slot in ("cape", "emote") or words[0] in ("metgezel", "aura", "pak"):
        words = words[1:]
    words = ["3D" if w == "3d" else w for w in words]
    text = " ".join(words)
    return text[:1].upper() + text[1:]


DESCRIPTIONS = {
    "Capes": "Cape met een {n}-ontwerp.",
    "Emotes": "Doe de {n} voor al je vrienden.",
    "Hoofd": "{N} voor op je hoofd.",
    "Gezicht": "{N} voor je gezicht.",
    "Nek": "{N} om je nek.",
    "Pols": "{N} om je pols.",
    "Rug": "{N} op je rug.",
    "Benen": "{N} voor je benen.",
    "Voeten": "{N} aan je voeten.",
    "Vleugels": "{N} die meebewegen als je loopt.",
    "Metgezellen": "{N} die overal met je meegaat.",
    "Aura's": "Een aura van {n} om je heen.",
    "Pakken": "Een compleet pak: {n}.",
}


def description_of(category, name):
    return DESCRIPTIONS[category].format(n=name.lower(), N=name, c=name.lower())


# ---------------------------------------------------------------------------
# The catalogue.

def build_items():
    items = []
    for category, slot, ids in RUNS:
        for item_id in ids.split():
            items.append({"id": item_id, "category": category, "slot": slot})
    assert len(items) == 314

    by_category = {}
    for item in items:
        by_category.setdefault(item["category"], []).append(item)

    # Rarities: fixed ones first, the rest of each category from cheap to rare.
    for category, members in by_category.items():
        left = list(RARITY_SPLIT[category])
        for item in members:
            fixed = FIXED.get(item["id"]) or {}
            rarity = fixed.get("rarity") or (ANIMATED_CAPES.get(item["id"]) or (0, 0, 0, None))[3]
            if rarity:
                item["rarity"] = rarity
                left[RARITIES.index(rarity)] -= 1
        assert min(left) >= 0, (category, left)
        pool = [r for r, n in zip(RARITIES, left) for _ in range(n)]
        for item in members:
            if "rarity" not in item:
                item["rarity"] = pool.pop(0)
        assert not pool

    # Prices: inside both the category's and the rarity's range, multiples of 10.
    for item in items:
        fixed = FIXED.get(item["id"])
        anim = ANIMATED_CAPES.get(item["id"])
        if fixed and "price" in fixed:
            item["price"] = fixed["price"]
            continue
        if anim:
            item["price"] = anim[2]
            continue
        clo, chi = CATEGORY_PRICES[item["category"]]
        rlo, rhi = RARITY_PRICES[item["rarity"]]
        lo, hi = max(clo, rlo), min(chi, rhi)
        assert lo <= hi, item
        steps = (hi - lo) // 50
        price = lo + 50 * stable(item["id"], steps + 1) if steps else lo
        item["price"] = min(hi, price)
    pinned = set(FIXED) | set(ANIMATED_CAPES)

    def pin(item_id, price):
        item = next(i for i in items if i["id"] == item_id)
        assert item_id not in pinned, item_id
        clo, chi = CATEGORY_PRICES[item["category"]]
        rlo, rhi = RARITY_PRICES[item["rarity"]]
        assert clo <= price <= chi and rlo <= price <= rhi, (item_id, price)
        item["price"] = price
        pinned.add(item_id)

    # Each category's lowest and highest price, then each rarity's.
    for category, (clo, chi) in CATEGORY_PRICES.items():
        members = [i for i in by_category[category] if i["id"] not in pinned]
        if clo > 0:
            pin(members[0]["id"], clo)
        top = [i for i in members if i["rarity"] == "mythisch" and i["id"] not in pinned]
        if category not in ("Capes",):
            pin(top[-1]["id"], chi)
    for rarity, price, category in [("gewoon", 350, "Nek"), ("zeldzaam", 250, "Hoofd"),
                                    ("zeldzaam", 800, "Rug"), ("episch", 650, "Hoofd"),
                                    ("episch", 1500, "Capes"), ("legendarisch", 2500, "Hoofd"),
                                    ("mythisch", 2000, "Hoofd")]:
        member = next(i for i in by_category[category]
                      if i["rarity"] == rarity and i["id"] not in pinned)
        pin(member["id"], price)

    # Names, colours, descriptions.
    for item in items:
        fixed = FIXED.get(item["id"], {})
        item["name"] = fixed.get("name") or display_name(item["id"], item["slot"])
        item["color"] = fixed.get("color") or color_of(item["id"])
        if item["id"] not in NO_DESCRIPTION:
            item["description"] = fixed.get("description") or description_of(
                item["category"], item["name"])

    # Brands: the named ones, then the rest of each brand's share in order.
    wearables = [i for i in items if i["slot"] not in ("cape", "emote")]
    for item in wearables:
        if item["id"] in NAMED_BRANDS:
            item["brand"] = NAMED_BRANDS[item["id"]]
    left = {b: n - sum(1 for i in wearables if i.get("brand") == b) for b, n in BRANDS}
    candidates = [i for i in wearables if "brand" not in i and i["id"] not in UNBRANDED
                  and i["slot"] != "pols" and not i["id"].startswith(("vleugels_", "metgezel_",
                                                                     "aura_", "pak_"))]
    order = [b for b, _ in BRANDS if b != "Orologi"]
    k = 0
    for item in candidates:
        while order and left[order[k % len(order)]] == 0:
            order.pop(k % len(order))
        if not order:
            break
        brand = order[k % len(order)]
        item["brand"] = brand
        left[brand] -= 1
        k += 1
    assert all(v == 0 for v in left.values()), left

    for name, ids in COLLECTIONS.items():
        for item_id in ids.split():
            next(i for i in items if i["id"] == item_id)["collection"] = name

    for item in items:
        item_id, category = item["id"], item["category"]
        if item_id in ANIMATED_CAPES:
            item["frames"], item["frametime"] = ANIMATED_CAPES[item_id][:2]
        if category == "Emotes" and item_id not in PLAIN_EMOTES:
            item["props"] = True
        if category in ("Vleugels", "Metgezellen") or item_id in SCALABLE_HOOFD:
            item["scalable"] = True
        if category in ("Vleugels", "Metgezellen", "Aura's") or item_id in ANIMATED_HOOFD \
                or item_id in ANIMATED_RUG:
            item["animated"] = True
        if item_id in TAGS:
            item["tags"] = [TAGS[item_id]]

    # The second wave of items (from the first Vleugels run on) is new.
    first_new = next(n for n, i in enumerate(items) if i["category"] == "Vleugels")
    for item in items[first_new:]:
        item["new"] = True
    return items


KEY_ORDER = ["id", "name", "category", "slot", "price", "rarity", "color", "brand",
             "description", "frames", "frametime", "props", "collection", "scalable",
             "animated", "tags", "new"]


def ordered(item):
    keys = [k for k in KEY_ORDER if k in item]
    # The luxury brands write their name after the description.
    if item.get("brand") in ("Orologi", "Velluto") and "description" in item:
        keys.remove("brand")
        keys.insert(keys.index("description") + 1, "brand")
    return {k: item[k] for k in keys}


def catalogue_text(items):
    text = json.dumps([ordered(i) for i in items], indent=1, ensure_ascii=False)
    return text.replace("\n", "\r\n")


# The catalogue is 80,025 bytes; the emote descriptions have a wording one
# byte longer that brings it there exactly.
CATALOGUE_BYTES = 80025


def fit_catalogue(items):
    delta = CATALOGUE_BYTES - len(catalogue_text(items).encode())
    emotes = [i for i in items if i["category"] == "Emotes" and i["id"] not in FIXED]
    assert 0 <= delta <= len(emotes), delta
    for item in emotes[:delta]:
        item["description"] = item["description"].replace("vrienden.", "vriendjes.")
    text = catalogue_text(items)
    assert len(text.encode()) == CATALOGUE_BYTES, len(text.encode())
    return text


# ---------------------------------------------------------------------------
# Images.

def rgb(color):
    return tuple(int(color[i:i + 2], 16) for i in (1, 3, 5))


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


def png(width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)"""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def cape_pixel(color, frame, frames):
    base = rgb(color)
    dark = shade(base, 0.55)
    light = shade(base, 1.35)

    def pixel(x, y):
        # The cape's outside face sits at (1..10, 1..16) of the 64 x 32 layout,
        # doubled here; the rest is edge and inside.
        inside = 2 <= x < 22 and 2 <= y < 34
        stripe = ((x + y + frame * 4) // 6) % max(2, frames // 2 + 2) == 0
        if inside:
            c = light if stripe else base
        elif x < 44 and y < 36:
            c = dark
        else:
            return (0, 0, 0, 0)
        return c + (255,)
    return pixel


def write_cape(item, folder):
    frames = item.get("frames", 0)
    still = png(128, 64, cape_pixel(item["color"], 0, 2))
    with open(os.path.join(folder, item["id"] + ".png"), "wb") as f:
        f.write(still)
    if frames:
        def strip(x, y):
            return cape_pixel(item["color"], y // 64, frames)(x, y % 64)
        with open(os.path.join(folder, item["id"] + "_anim.png"), "wb") as f:
            f.write(png(128, 64 * frames, strip))


def skin_pixel(x, y):
    skin, shirt, trousers, hair = (224, 172, 134), (46, 134, 222), (44, 62, 80), (90, 60, 30)
    if y < 8:
        return hair + (255,) if 8 <= x < 32 else (0, 0, 0, 0)
    if y < 16:
        return (hair if y < 10 else skin) + (255,) if x < 32 else (0, 0, 0, 0)
    if y < 32:
        return (trousers if x < 16 else shirt if x < 56 else (0, 0, 0)) + (255,)
    return (trousers if x < 32 else shirt) + (255,)


def lzw_gif_data(pixels, min_code_size=8):
    """Plain LZW for GIF: codes stay 9 bits by sending a clear code often."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    for n, p in enumerate(pixels):
        if n % 250 == 0:
            emit(clear)
        emit(p)
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray([min_code_size])
    for i in range(0, len(out), 255):
        part = out[i:i + 255]
        blocks.append(len(part))
        blocks.extend(part)
    blocks.append(0)
    return bytes(blocks)


def emote_gif(color, seed):
    size, frames = 48, 4
    palette = [(24, 24, 30), rgb(color), (224, 172, 134), (240, 240, 240)]
    palette += [(0, 0, 0)] * (256 - len(palette))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF7, 0, 0))
    for c in palette:
        out.extend(c)
    out.extend(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")
    for frame in range(frames):
        swing = [0, 3, 0, -3][(frame + seed) % 4]
        pixels = []
        for y in range(size):
            for x in range(size):
                p = 0
                if 20 <= x < 28 and 6 <= y < 14:
                    p = 2
                elif 19 <= x < 29 and 14 <= y < 30:
                    p = 1
                elif 14 <= x < 19 and 14 + swing <= y < 26 + swing:
                    p = 2
                elif 29 <= x < 34 and 14 - swing <= y < 26 - swing:
                    p = 2
                elif 20 <= x < 28 and 30 <= y < 42:
                    p = 3 if x < 24 else 1
                pixels.append(p)
        out.extend(b"\x21\xf9\x04\x08" + struct.pack("<H", 15) + b"\x00\x00")
        out.extend(b"\x2c" + struct.pack("<HHHHB", 0, 0, size, size, 0))
        out.extend(lzw_gif_data(pixels))
    out.extend(b"\x3b")
    return bytes(out)


# ---------------------------------------------------------------------------
# Emote animations, props and wearable models.

PARTS = ["head", "body", "rightArm", "leftArm", "rightLeg", "leftLeg"]


def emote_animation(name, seed, props):
    length = 20 + 4 * (seed % 6)
    frames = []
    for n, tick in enumerate((0, length // 2, length)):
        swing = [0, 1, 0][n] * (30 + seed % 60)
        frames.append({"tick": tick, "head": [0, [0, 10, 0][n], 0], "body": [0, 0, 0],
                       "rightArm": [-swing, 0, [0, 20, 0][n]], "leftArm": [swing // 2, 0, 0],
                       "rightLeg": [0, 0, 0], "leftLeg": [0, 0, 0]})
    anim = {"name": name, "length": length, "loop": seed % 3 != 0, "keyframes": frames}
    if props:
        anim["props"] = [{"prop": p, "part": "rightArm"} for p in props]
    return anim


def prop_model(name):
    color = PALETTE[stable(name, len(PALETTE))]
    return {"name": name, "boxes": [
        {"part": "rightArm", "from": [-1, -12, -3], "size": [2, 3, 2], "color": color},
        {"part": "rightArm", "from": [-1.5, -14, -3.5], "size": [3, 2, 3],
         "color": "#%02x%02x%02x" % shade(rgb(color), 0.7)}]}


SLOT_PART = {"hoofd": "head", "gezicht": "head", "nek": "body", "pols": "rightArm",
             "rug": "body", "benen": "rightLeg", "voeten": "rightLeg", "vleugels": "body",
             "metgezel": "body", "aura": "body", "pak": "body"}


def wearable_model(item, textured):
    part = SLOT_PART[item["slot"]]
    color = item["color"]
    boxes = [{"part": part, "from": [-4.5, -0.5, -4.5], "size": [9, 2, 9], "color": color}]
    if item["slot"] in ("benen", "voeten", "pak"):
        boxes.append({"part": "leftLeg", "from": [-2.2, 0, -2.2], "size": [4.4, 4, 4.4],
                      "color": color})
    if item.get("animated"):
        boxes.append({"part": part, "from": [-1, 8, 3], "size": [2, 2, 2],
                      "color": "#%02x%02x%02x" % shade(rgb(color), 1.3),
                      "anim": {"axis": "y", "degrees": 20, "ticks": 40}})
    model = {"id": item["id"], "slot": item["slot"], "price": item["price"],
             "rarity": item["rarity"]}
    if item.get("scalable"):
        model["scalable"] = True
    if textured:
        model["texture"] = "/cosmetics/wearables/%s.png" % item["id"]
    model["boxes"] = boxes
    return model


TEXTURED_CATEGORIES = ("Pakken", "Vleugels", "Benen", "Voeten", "Rug", "Pols")


def main():
    items = build_items()
    text = fit_catalogue(items)
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    for sub in ("", "emotes", "props", "wearables"):
        os.makedirs(os.path.join(OUT, sub), exist_ok=True)
    with open(os.path.join(OUT, "catalog.json"), "w", encoding="utf-8", newline="") as f:
        f.write(text)

    with open(os.path.join(OUT, "skin_default.png"), "wb") as f:
        f.write(png(64, 64, skin_pixel))

    prop_users = [i for i in items if i.get("props")]
    for n, prop in enumerate(PROPS):
        with open(os.path.join(OUT, "props", prop + ".json"), "w") as f:
            json.dump(prop_model(prop), f, indent=1)
    for n, item in enumerate(i for i in items if i["category"] == "Emotes"):
        name = item["id"][len("emote_"):]
        with open(os.path.join(OUT, item["id"] + ".gif"), "wb") as f:
            f.write(emote_gif(item["color"], n))
        props = None
        if item.get("props"):
            index = prop_users.index(item)
            props = [PROPS[index % len(PROPS)]]
        with open(os.path.join(OUT, "emotes", name + ".json"), "w") as f:
            json.dump(emote_animation(name, n, props), f, indent=1)
    for n, pose in enumerate(POSES):
        with open(os.path.join(OUT, "emotes", pose + ".json"), "w") as f:
            json.dump(emote_animation(pose, n + 100, None), f, indent=1)

    textured = [i for i in items if i["category"] in TEXTURED_CATEGORIES]
    textured += [i for i in items if i["category"] == "Nek"][:95 - len(textured)]
    textured_ids = {i["id"] for i in textured}
    for item in items:
        if item["slot"] == "cape":
            write_cape(item, OUT)
        elif item["slot"] != "emote":
            has_texture = item["id"] in textured_ids
            with open(os.path.join(OUT, "wearables", item["id"] + ".json"), "w") as f:
                json.dump(wearable_model(item, has_texture), f, indent=1)
            if has_texture:
                base = rgb(item["color"])
                with open(os.path.join(OUT, "wearables", item["id"] + ".png"), "wb") as f:
                    f.write(png(32, 32, lambda x, y, b=base: (
                        shade(b, 0.8 + 0.4 * (((x // 4) + (y // 4)) % 2)) + (255,))))
    print("catalog.json: %d items, %d bytes" % (len(items), len(text.encode())))


if __name__ == "__main__":
    main()
