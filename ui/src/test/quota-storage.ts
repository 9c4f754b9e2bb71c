// SPDX-License-Identifier: MIT
// A local storage with a quota, counted in characters of keys and values as the web views count
// them, that refuses an overflowing write the way they do.
import { vi } from 'vitest';

export class QuotaStorage implements Storage {
  private readonly items = new Map<string, string>();

  constructor(public quota: number) {}

  get length(): number {
    return this.items.size;
  }

  used(): number {
    let total = 0;
    for (const [key, value] of this.items) total += key.length + value.length;
    return total;
  }

  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    const old = this.items.get(key);
    const freed = old === undefined ? 0 : key.length + old.length;
    if (this.used() - freed + key.length + value.length > this.quota) {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    }
    this.items.set(key, String(value));
  }

  removeItem(key: string): void {
    this.items.delete(key);
  }

  clear(): void {
    this.items.clear();
  }

  keys(): string[] {
    return [...this.items.keys()];
  }
}

/** Puts a storage with this quota in place of the page's for the current test. */
export function installQuotaStorage(quota: number): QuotaStorage {
  const storage = new QuotaStorage(quota);
  vi.stubGlobal('localStorage', storage);
  return storage;
}
