// The pupils the table and server workloads append: the same 100,000 rows
// for every workload (fixed seed).
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "platform/xbase/value.h"

namespace qx::bench {

// Row `i` of the pupils table: KLASSE, ZUNAME_S, VORNAME_S, SEX, WUNSCH1-3, PROJEKT.
inline std::array<qx::xbase::Value, 8> pupilValues(std::mt19937& rng, std::uint32_t i) {
  using qx::xbase::Value;
  static const char* const surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weiß", "Öztürk", "Bäcker", "Groß"};
  static const char* const firstNames[] = {"Anna", "Jörg", "Lena", "Lukas", "Özlem", "Max", "Sophie", "Jürgen"};
  const std::string klasse = std::to_string(5 + rng() % 6) + static_cast<char>('a' + rng() % 4);
  // In this order, so that the rows stay the ones earlier figures were taken on.
  Value zuname{std::string(surnames[rng() % 8]) + " " + std::to_string(i)};
  Value vorname{std::string(firstNames[rng() % 8])};
  Value sex(double(rng() % 2));
  Value w1(double(1 + rng() % 40));
  Value w2(double(1 + rng() % 40));
  Value w3(double(1 + rng() % 40));
  return {Value(klasse), zuname, vorname, sex, w1, w2, w3, Value(0.0)};
}

}  // namespace qx::bench
