// SPDX-License-Identifier: MIT
/** The file name up to its first ".", as a card's title: My.Trip.2020.mp4 is "My". */
export function videoTitle(name: string): string {
  const dot = name.indexOf('.');
  return dot < 0 ? name : name.slice(0, dot);
}
