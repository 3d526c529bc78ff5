// SPDX-License-Identifier: MIT
// The results area's lines on the page's main thread, for millions of lines. A solution line
// is kept as its eight coin counts in the narrowest width that holds them (1, 2 or 4 bytes
// each: 8 bytes a line up to 255 coins of a kind), and its text is built when it is read, by
// the engine's own line builder in this thread's instance of the module. Every other line
// (summaries, empty lines, the initial text) is kept as its string.
//
// The worker lays the counts out (web/engine/web_host.h) and writes them: pools of
// kPoolBytes, one after another in a shared WebAssembly.Memory (a growable
// SharedArrayBuffer), each of one width; a segment is a run of lines of one kind (and for
// solutions one width, term order, separator and pool). The worker counts the store's bytes
// by the same rule, so that it can stop a calculation at the memory budget without asking
// the page.
//
// Memory written for the first time costs a page fault per 4 KiB, on some machines more than
// the search spends on the lines in it: a worker of the store's own (pool_toucher.js) touches
// the pools ahead of the engine, so that it writes into memory that is there.

export const kPoolBytes = 1 << 20;
export const kSegmentBytes = 64;
export const kTextLineBytes = 32;

const kText = 0;
const kSolutions = 1;
const kCoins = 8;
// Solution lines built in one call by texts(): a few hundred kilobytes of text.
const kTextsAtOnce = 4096;

export const kInitialResultsLine = "Hier stehen nach der Berechnung die Ergebnisse ...";

// What a text line costs in the store's count.
export function textLineBytes(line) {
  return 2 * line.length + kTextLineBytes;
}

// The pools' memory for a budget: it reserves room for the pools the budget allows and two
// more, and starts with two. A browser that cannot reserve that much (a 32-bit one) gets
// less; `budgetBytes` of the result is what the reserved room holds.
export function createPoolMemory(budgetBytes) {
  const pages = kPoolBytes / 65536;
  for (let pools = Math.max(0, Math.floor(budgetBytes / kPoolBytes)); ; pools = Math.floor(pools / 2)) {
    try {
      const memory = new WebAssembly.Memory({ initial: 2 * pages, maximum: (pools + 2) * pages, shared: true });
      return { memory, budgetBytes: Math.min(budgetBytes, pools * kPoolBytes) };
    } catch (error) {
      if (pools === 0) throw error;
    }
  }
}

export class LineStore {
  // `solutionTexts.one(counts, order, decimal)` builds a solution line's text from an
  // Int32Array of eight counts, the term order index and the separator's character code;
  // `solutionTexts.many(counts, order, decimal)` the texts of several lines, joined by "\n",
  // from a pool's typed array of their counts one line after another.
  // `memory`: the shared memory of the pools (see createPoolMemory).
  constructor(solutionTexts, memory, initialLine = kInitialResultsLine) {
    this.solutionTexts_ = solutionTexts;
    this.memory_ = memory;
    this.starts_ = []; // first line of each segment
    this.segments_ = [];
    this.texts_ = [];
    this.pools_ = [];
    this.count_ = 0;
    this.bytes_ = 0;
    this.scratch_ = new Int32Array(kCoins);
    this.appendText_([initialLine]);
  }

  get count() {
    return this.count_;
  }

  // The memory the lines take, by the rule above.
  get bytes() {
    return this.bytes_;
  }

  // The text of line i (0 <= i < count), exactly as the window shows it.
  text(i) {
    if (!(i >= 0 && i < this.count_)) throw new RangeError(`no line ${i}`);
    const segment = this.segments_[this.segmentOf_(i)];
    const at = i - segment.start;
    if (segment.kind === kText) return this.texts_[segment.first + at];
    const pool = this.pools_[segment.pool];
    const base = (segment.offset + at) * kCoins;
    for (let k = 0; k < kCoins; ++k) this.scratch_[k] = pool[base + k];
    return this.solutionTexts_.one(this.scratch_, segment.order, segment.decimal);
  }

  // The lines from `from` up to `to` (excluded), joined by "\n": text(from) + "\n" + ... +
  // text(to - 1), with the solution lines built kTextsAtOnce at a time.
  texts(from, to) {
    if (!(from >= 0 && from <= to && to <= this.count_)) throw new RangeError(`no lines ${from} to ${to}`);
    const parts = [];
    for (let i = from; i < to; ) {
      const segment = this.segments_[this.segmentOf_(i)];
      const end = Math.min(to, segment.start + segment.count);
      if (segment.kind === kText) {
        parts.push(this.texts_.slice(segment.first + i - segment.start, segment.first + end - segment.start).join("\n"));
      } else {
        const pool = this.pools_[segment.pool];
        for (let at = i; at < end; at += kTextsAtOnce) {
          const base = (segment.offset + at - segment.start) * kCoins;
          const lines = Math.min(kTextsAtOnce, end - at);
          parts.push(this.solutionTexts_.many(pool.subarray(base, base + lines * kCoins), segment.order, segment.decimal));
        }
      }
      i = end;
    }
    return parts.join("\n");
  }

  // A batch from the worker: segment records (kind, count, width, order, decimal, pool,
  // offset) of counts it has written to the pools, and the text lines each ended by "\n".
  // Returns the index of its first line.
  applyBatch(records, text) {
    const first = this.count_;
    const lines = text.length > 0 ? text.split("\n") : [];
    let line = 0;
    for (let r = 0; r + 6 < records.length; r += 7) {
      const count = records[r + 1];
      if (records[r] === kText) {
        this.appendText_(lines.slice(line, line + count));
        line += count;
        continue;
      }
      this.appendSolutions_(records[r + 2], records[r + 3], records[r + 4], records[r + 5], records[r + 6], count);
    }
    return first;
  }

  appendText_(lines) {
    if (lines.length === 0) return;
    const last = this.segments_[this.segments_.length - 1];
    if (!last || last.kind !== kText) {
      this.starts_.push(this.count_);
      this.segments_.push({ kind: kText, start: this.count_, count: 0, first: this.texts_.length });
    }
    const segment = this.segments_[this.segments_.length - 1];
    for (const line of lines) {
      this.texts_.push(line);
      this.bytes_ += textLineBytes(line);
    }
    segment.count += lines.length;
    this.count_ += lines.length;
  }

  appendSolutions_(width, order, decimal, pool, offset, count) {
    while (this.pools_.length <= pool) this.pools_.push(null);
    if (this.pools_[pool] === null) {
      const Type = width === 1 ? Uint8Array : width === 2 ? Uint16Array : Int32Array;
      // The worker's bytes are little-endian, as every typed array in a browser is.
      this.pools_[pool] = new Type(this.memory_.buffer, pool * kPoolBytes, kPoolBytes / Type.BYTES_PER_ELEMENT);
      this.bytes_ += kPoolBytes;
    }

    const last = this.segments_[this.segments_.length - 1];
    if (
      last &&
      last.kind === kSolutions &&
      last.width === width &&
      last.order === order &&
      last.decimal === decimal &&
      last.pool === pool &&
      last.offset + last.count === offset
    ) {
      last.count += count;
    } else {
      this.starts_.push(this.count_);
      this.segments_.push({ kind: kSolutions, start: this.count_, count, width, order, decimal, pool, offset });
      this.bytes_ += kSegmentBytes;
    }
    this.count_ += count;
  }

  segmentOf_(i) {
    let low = 0;
    let high = this.starts_.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >>> 1;
      if (this.starts_[middle] <= i) low = middle;
      else high = middle - 1;
    }
    return low;
  }
}
