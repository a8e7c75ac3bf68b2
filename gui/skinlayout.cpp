/*
 * Keeps the fixed table of key places and searches it from the top, either by key or by a point on
 * the face.
 */
#include "gui/skinlayout.h"

namespace sonavix {

const std::array<skinkeyplace, skinkeycount>& skinkeys() {
  static constexpr std::array<skinkeyplace, skinkeycount> table{{
      {skinkey::preset1, 430, 30, 2},
      {skinkey::preset2, 467, 30, 3},
      {skinkey::preset3, 504, 30, 4},
      {skinkey::preset4, 430, 50, 5},
      {skinkey::preset5, 467, 50, 6},
      {skinkey::preset6, 504, 50, 7},
      {skinkey::end, 430, 156, 8},
      {skinkey::vm1, 430, 85, 8},
      {skinkey::vm2, 467, 85, 8},
      {skinkey::dspoff, 504, 85, 8},
      {skinkey::secondopt, 467, 156, 8},
      {skinkey::volplus, 430, 120, 8},
      {skinkey::volminus, 467, 120, 8},
      {skinkey::mute, 504, 120, 8},
  }};
  return table;
}

const skinkeyplace& placeof(skinkey k) {
  for (const skinkeyplace& p : skinkeys())
    if (p.key == k) return p;
  return skinkeys()[0];  // not reached: every key is in the table
}

std::optional<skinkey> keyat(int x, int y) {
  // The strict comparisons leave the edges out: preset1 at (430, 30) takes x 431..454 and y
  // 31..44. No two boxes in the table overlap, so at most one key can match.
  for (const skinkeyplace& p : skinkeys())
    if (p.x < x && x < p.x + 25 && p.y < y && y < p.y + 15) return p.key;
  return std::nullopt;
}

}  // namespace sonavix
