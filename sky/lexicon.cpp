// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sky/lexicon.h"

#include <algorithm>
#include <array>
#include <optional>

#include "foundation/enumeration_images.h"

namespace Lexicon {

namespace {

// Width of every row in Names. Text_Of picks the column by Language::Kind, so the order of the
// texts in a row has to follow that enumeration, just as the order of the rows has to follow Word.
// The compiler rejects a text or row too many, but one too few still compiles and leaves null
// pointers at the end, from which no string_view may be built. A new language therefore needs a
// seventh text in each row, and a new word needs its row at the position of its enumeration value.
constexpr int Number_Of_Languages = 6;

// One row per word, one text per language in the order English, French, German, Greek,
// Italian, Spanish. The texts are exactly those the users' favorites files contain,
// spelling slips included: changing one would stop such files from being recognised.
constexpr std::array<std::array<const char*, Number_Of_Languages>, Number_Of_Words> Names{{
    {"Albireo", "Albireo", "Albireo", "Αλμπίρεο", "Albireo", "Albireo"},             // Albireo
    {"Aldebaran", "Aldébaran", "Aldebaran", "Αλδεβαράν", "Aldebaran", "Aldebarán"},  // Aldebaran
    {"All", "Tous", "Alle", "όλα", "Tutti", "Todos"},                                // All_Objects
    {"Altair", "Altaïr", "Altair", "Αλτάιρ", "Altair", "Altair"},                    // Altair
    {"Andromeda galaxy", "Galaxie d'Andromède", "Andromeda-Galaxie", "Γαλαξίας της Ανδρομέδας", "Galassia di Andromeda",
     "Galaxia de Andrómeda"},                                                              // Andromeda_Galaxie
    {"Arkturus", "Arcturus", "Arktur", "Αρκτούρος", "Arturo", "Arturo"},                   // Arkturus
    {"Betelgeuse", "Bételgeuse", "Betelgeuze", "Βετελγέζης", "Betelgeuse", "Betelgeuse"},  // Betelgeuse
    {"Camera", "Caméra", "Kamera", "κάμερα", "Telecamera", "Cámara"},                      // Camera
    {"Catalog", "Catalogue", "Katalog", "Κατάλογος", "Catalogo", "Catálogo"},              // Catalog
    {"Clusters", "Amas globulaires", "Sternhaufen", "Αστρικά Σμήνη", "Ammasso stellare", "Cúmulos"},  // Clusters
    {"Deneb", "Deneb", "Deneb", "Ντένεμπ", "Deneb", "Deneb"},                                         // Deneb
    {"E", "E", "O", "Α", "E", "E"},                                                                   // East
    {"Eskimo nebula", "Nébuleuse Eskimo", "Eskimonebel", "Νεφέλωμα Εσκιμώος", "Nebulosa Eskimo",
     "Nebulosa del Esquimal"},                                                       // Eskimo_Nebula
    {"Fans", "Ventilateurs", "Ventilatoren", "Ανεμιστήρες", "Fan", "Ventiladores"},  // Fans
    {"Favorites", "Favoris", "Favoriten", "Αγαπημένα", "Preferiti", "Favoritos"},    // Favorites
    {"Galaxies", "Galaxies", "Galaxien", "Γαλαξίες", "Galassie", "Galaxias"},        // Galaxies
    {"Hubble's nebula", "Nébuleuse de Hubble", "Hubbles Nebel", "Νεφέλωμα του Hubble", "Nebulosa di Hubble",
     "Nebulosa Hubble"},                                              // Hubbles_Nebula
    {"Jupiter", "Jupiter", "Jupiter", "Δίας", "Giove", "Júpiter"},    // Jupiter
    {"Mars", "Mars", "Mars", "Άρης", "Marte", "Marte"},               // Mars
    {"Mercury", "Mercure", "Merkur", "Ερμής", "Mecurio", "Mecurio"},  // Mercury
    {"Mizar", "Mizar", "Mizar", "Μιζάρ", "Mizar", "Mizar"},           // Mizar
    {"Moon", "Lune", "Mond", "Σελήνη", "Luna", "Luna"},               // Moon
    {"Multiple stars", "Étoiles multiples", "Mehrfachsterne", "Πολλαπλά αστέρια", "Stella multipla",
     "Estrellas múltiples"},  // Multiple_Stars
    {"NEOs", "Géocroiseurs", "NEOs", "Νέος", "Πλησίον της γής αντικείμενα", "Objetos próximos a La Tierra"},  // Neos
    {"Nebulas", "Nébuleuse", "Nebel", "Νεφέλωμα", "Nebbia", "Nebulosas"},                                     // Nebulas
    {"Neptune", "Neptune", "Neptun", "Ποσειδώνας", "Nettuno", "Neptuno"},                                     // Neptune
    {"N", "N", "N", "Β", "N", "N"},                                                                           // North
    {"Ocular", "Oculaire", "Okular", "οφθαλμικός", "Oculare", "Ocular"},                                      // Ocular
    {"Off", "Off", "Aus", "Off", "Off", "Off"},                                                               // Off
    {"On", "On", "Ein", "On", "On", "On"},                                                                    // On
    {"Open clusters", "Amas ouverts", "Offene Sternhaufen", "Ανοιχτά αστρικά σμήνη", "Ammassi aperti",
     "Cúmulos abiertos"},  // Open_Clusters
    {"Orion nebula", "Nébuleuse d'Orion", "Orionnebel", "Νεφέλωμα του Ορίωνα", "Nebulosa di Orione",
     "Nebulosa de Orión"},  // Orion_Nebula
    {"Park position", "Position de repos", "Parkposition", "θέση ανάπαυσης", "Posizione riposo",
     "Posición de reposo"},                                                                             // Park_Position
    {"Pluto", "Pluton", "Pluto", "Πλούτωνας", "Plutone", "Plutón"},                                     // Pluto
    {"Polaris", "Étoile Polaire", "Polarstern", "Πολικός Αστέρας", "Stella Polare", "Estrella Polar"},  // Polaris
    {"Pollux", "Pollux", "Pollux", "Πολυδεύκης", "Pollux", "Pollux"},                                   // Pollux
    {"Procyon", "Procyon", "Prokyon", "Προκύων", "Procione", "Proción"},                                // Procyon
    {"Quasars", "Quasars", "Quasare", "Κβάζαρ", "Quasars", "Cuásares"},                                 // Quasars
    {"Regulus", "Regulus", "Regulus", "Βασιλίσκος", "Regolo", "Régulo"},                                // Regulus
    {"Rigel", "Rigel", "Rigel", "Ρίγκελ", "Rigel", "Rigel"},                                            // Rigel
    {"Ring nebula", "Nébuleuse de l'Anneau", "Ringnebel", "Δακτυλιοειδές νεφέλωμα", "Nebulosa Anello",
     "Nebulosa del anillo"},  // Ring_Nebula
    {"Road sign", "Panneau de signalisation", "Wegweiser", "Οδική σήμανση", "Segnale Stradale",
     "Señal de tráfico"},                                             // Road_Sign
    {"Saturn", "Saturne", "Saturn", "Κρόνος", "Saturno", "Saturno"},  // Saturn
    {"Saturn nebula", "Nébuleuse de Saturne", "Saturnnebel", "Νεφέλωμα Κρόνου", "Nebulosa Saturno",
     "Nebulosa Saturno"},                                                        // Saturn_Nebula
    {"Selection", "Sélection", "Auswahl", "Επιλογή", "Selezione", "Selección"},  // Selection
    {"Sirius", "Sirius", "Sirius", "Σείριος", "Sirius", "Sirio"},                // Sirius
    {"Solar system", "Systèm solaire", "Sonnensystem", "Ηλιακό σύστημα", "Sistema solare",
     "Sistema solar"},                                                 // Solar_System
    {"S", "S", "S", "Ν", "S", "S"},                                    // South
    {"Stars", "Étoiles", "Sterne", "Αστέρια", "Stelle", "Estrellas"},  // Stars
    {"Sun", "Soleil", "Sonne", "Ἥλιος", "Sole", "Sol"},                // Sun
    {"Target", "Cible", "Ziel", "Στόχος", "Bersaglio", "Objetivo"},    // Target
    {"Uranus", "Uranus", "Uranus", "Ουρανός", "Urano", "Urano"},       // Uranus
    {"Vega", "Véga", "Vega", "Βέγας", "Vega", "Vega"},                 // Vega
    {"Veil nebula", "Nébuleuse de Voile", "Schleiernebel", "Νεφέλωμα Βέλο", "Nebulosa Velo",
     "Nebulosa del Velo"},                                       // Veil_Nebula
    {"Venus", "Vénus", "Venus", "Αφροδίτη", "Venere", "Venus"},  // Venus
    {"W", "O", "W", "Δ", "O", "O"},                              // West
    {"Whirlpool galaxy", "Galaxy du Tourbillon", "Strudelgalaxie", "Γαλαξίας της Δίνης", "Galassia Trottola",
     "Galaxia del Remolino"},  // Whirlpool_Galaxy
    {"Wild Duck cluster", "Amas du Canard Sauvage", "Wildenten-Haufen", "Σμήνος Αγριόπαπιας",
     "Ammasso Anatra Selvatica", "Cúmulo del Pato Salvaje"},  // Wild_Duck_Cluster
}};

// Uses the value of the word as the row index, counted from 0: Mars is 18 and gets the row that
// starts with "Mars", after Jupiter at 17. The result refers to the constant table itself, so
// nothing is copied and it stays valid for the whole run.
const std::array<const char*, Number_Of_Languages>& Row_Of(Word item) {
  return Enumeration_Images::Entry_Of(Names, item);
}

}  // namespace

// Two lookups, first the row of the word, then the column of the language: Moon with the German
// column gives "Mond". The view points at a string literal, so callers may keep it without owning
// it, and it does not change when the user switches the language.
std::string_view Text_Of(Word item, Language::Kind in_language) {
  return Enumeration_Images::Entry_Of(Row_Of(item), in_language);
}

// Asks for the current language at each call, so a text fetched after a language change is in the
// new language. The string returned is the caller's own copy and keeps the old wording until it is
// fetched again.
std::string Image_Of(Word item) { return std::string(Text_Of(item, Language::Actual())); }

// Tests one word only, whatever the current language is, so it can answer True for a text that
// Word_Of assigns to another word. "O" is the German East and also the French, Italian and Spanish
// West: Found accepts it for both.
bool Found(std::string_view name, Word for_word) {
  for (const char* text : Row_Of(for_word)) {
    // Compares characters, not addresses, because the string_view on the left turns the table's
    // pointer into a view up to its terminating zero. The whole length has to agree: "Sol" matches
    // the Spanish text of Sun, while "Sola" matches none of its six.
    if (name == text) return true;
  }
  return false;
}

// Searches all languages at once, so the caller learns the word but not the language it was
// written in. Where two words share a text, the order of the enumeration decides: "O" gives East
// (11), never West (55). Code that expects one particular word should ask Found instead.
// Reordering Word and its rows would change which word such a shared text yields.
Word Word_Of(std::string_view name) {
  // The lambda receives one row at a time and accepts it when any of its six texts equals the
  // name. Spelling slips in the table count as they stand: "Mecurio" leads to Mercury, but
  // "Mercurio" is in no row and leaves the optional empty.
  const std::optional<Word> word = Enumeration_Images::Value_Of<Word>(
      Names, [name](const auto& texts) { return std::find(texts.begin(), texts.end(), name) != texts.end(); });
  // Word has no value that means "none", so a failed search can only be reported by an exception.
  // The check also has to come before the dereference below, which is undefined for an empty
  // optional.
  if (!word) QV_RAISE(Not_Found);
  return *word;
}

}  // namespace Lexicon
