// SPDX-License-Identifier: MIT
// The results area: millions of lines, of which only the rows on screen exist in the page.
// Lines come from the engine's store (`lines.count`, `lines.text(i)`); the view keeps a top
// line, a caret and an anchor as (line, column in UTF-16 units), and its own scroll bar,
// because a browser cannot make an element 4 million rows tall.

// Above this many pixels the scroll bar's range is scaled down to it.
const kMaxScrollPixels = 8_000_000;
// Lines a held drag beyond the edge scrolls: one per tick.
const kAutoScrollMs = 50;
// Larger selections are not put on the clipboard: a string of them would come near the
// browser's limit on string length and take long to build. The lines are counted first,
// which costs nothing; the characters once the text is built.
export const kCopyLimitLines = 1 << 19;
export const kCopyLimitUnits = 1 << 27;
export const kCopyTooLarge =
  "Die Auswahl ist zu groß für die Zwischenablage; es wurde nichts kopiert.";

const comparePositions = (a, b) => a.line - b.line || a.column - b.column;

export class ResultsView {
  // root: the focusable listbox element; lines: the engine's store; notify(text): a notice.
  constructor(root, lines, notify) {
    this.root = root;
    this.lines = lines;
    this.notify = notify;
    this.viewport = root.querySelector("#memViewport");
    this.rowsBox = root.querySelector("#memRows");
    this.scrollbar = root.querySelector("#memScrollbar");
    this.spacer = root.querySelector("#memScrollSpacer");
    this.caretBox = document.createElement("div");
    this.caretBox.id = "memCaret";
    this.rowsBox.append(this.caretBox);

    this.shown = lines.count; // lines the scroll range counts
    this.top = 0;
    this.caret = { line: 0, column: 0 };
    this.anchor = { line: 0, column: 0 };
    this.preferredColumn = -1;
    this.rows = [];
    this.maxWidth = 0;
    this.wheelRest = 0;
    this.drawPending = false;
    this.settingScroll = false;

    this.measureCanvas = document.createElement("canvas").getContext("2d");
    this.measureRows();
    this.bindEvents();
    new ResizeObserver(() => {
      this.measureRows();
      this.draw();
    }).observe(this.viewport);
    this.draw();
  }

  // --- geometry -------------------------------------------------------------------------

  measureRows() {
    const probe = document.createElement("div");
    probe.className = "row";
    probe.textContent = "0";
    this.rowsBox.append(probe);
    const style = getComputedStyle(probe);
    this.rowHeight = probe.getBoundingClientRect().height || 18;
    this.padding = parseFloat(style.paddingLeft) || 0;
    this.measureCanvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    probe.remove();
    // Measuring a whole line costs about 0.1 ms; the scroll range only needs an estimate that
    // is not too small, from the advances of single characters.
    this.advances = new Float32Array(256);
    for (let c = 32; c < 256; ++c)
      this.advances[c] = this.measureCanvas.measureText(String.fromCharCode(c)).width;
    this.wideAdvance = this.measureCanvas.measureText("W").width;
    this.viewportWidth = this.viewport.clientWidth;
    this.scrollbarHeight = this.scrollbar.clientHeight;
    this.visibleRows = Math.max(1, Math.floor(this.viewport.clientHeight / this.rowHeight));
  }

  estimatedWidth(text) {
    let width = 0;
    for (let i = 0; i < text.length; ++i) {
      const c = text.charCodeAt(i);
      width += c < 256 ? this.advances[c] : this.wideAdvance;
    }
    return width;
  }

  maxTop() {
    return Math.max(0, this.shown - this.visibleRows);
  }

  textWidth(text) {
    return this.measureCanvas.measureText(text).width;
  }

  // The column whose left edge is nearest to x (pixels from the start of the line's text).
  columnAt(text, x) {
    if (x <= 0) return 0;
    if (x >= this.textWidth(text)) return text.length;
    let low = 0;
    let high = text.length;
    while (high - low > 1) {
      const middle = (low + high) >> 1;
      if (this.textWidth(text.slice(0, middle)) <= x) low = middle;
      else high = middle;
    }
    const left = this.textWidth(text.slice(0, low));
    const right = this.textWidth(text.slice(0, high));
    return x - left < right - x ? low : high;
  }

  positionAt(clientX, clientY) {
    const box = this.viewport.getBoundingClientRect();
    const line = Math.min(
      this.shown - 1,
      Math.max(0, this.top + Math.floor((clientY - box.top) / this.rowHeight)),
    );
    const x = clientX - box.left + this.viewport.scrollLeft - this.padding;
    return { line, column: this.columnAt(this.lines.text(line), x) };
  }

  // --- appending ------------------------------------------------------------------------

  // New lines in the store: the range grows; a view showing the end follows it.
  appended() {
    const atBottom = this.top >= this.maxTop();
    const onScreen = this.shown <= this.top + this.visibleRows;
    this.shown = this.lines.count;
    if (atBottom) this.top = this.maxTop();
    if (atBottom || onScreen) this.scheduleDraw();
    else this.updateScrollbar();
  }

  scheduleDraw() {
    if (this.drawPending) return;
    this.drawPending = true;
    requestAnimationFrame(() => {
      this.drawPending = false;
      this.draw();
    });
  }

  // --- drawing --------------------------------------------------------------------------

  updateScrollbar() {
    const height = this.scrollbarHeight;
    const range = Math.min(this.maxTop() * this.rowHeight, kMaxScrollPixels);
    this.spacer.style.height = `${height + range}px`;
    const maxTop = this.maxTop();
    const want = maxTop === 0 ? 0 : Math.round((this.top / maxTop) * range);
    if (Math.abs(this.scrollbar.scrollTop - want) >= 1) {
      this.settingScroll = true;
      this.scrollbar.scrollTop = want;
    }
  }

  draw() {
    this.top = Math.min(this.top, this.maxTop());
    this.updateScrollbar();
    const from = comparePositions(this.anchor, this.caret) <= 0 ? this.anchor : this.caret;
    const to = from === this.anchor ? this.caret : this.anchor;
    const count = Math.min(this.visibleRows + 1, this.shown - this.top);
    while (this.rows.length < count) {
      const row = document.createElement("div");
      row.className = "row";
      row.setAttribute("role", "option");
      this.rowsBox.append(row);
      this.rows.push(row);
    }
    while (this.rows.length > count) this.rows.pop().remove();
    let widest = this.maxWidth;
    for (let k = 0; k < count; ++k) {
      const line = this.top + k;
      const row = this.rows[k];
      const text = this.lines.text(line);
      row.id = `memLine${line}`;
      row.style.top = `${k * this.rowHeight}px`;
      row.setAttribute("aria-posinset", String(line + 1));
      row.setAttribute("aria-setsize", String(this.shown));
      const selected = line >= from.line && line <= to.line && comparePositions(from, to) !== 0;
      row.setAttribute("aria-selected", selected ? "true" : "false");
      if (!selected) {
        row.textContent = text;
      } else {
        const begin = line === from.line ? from.column : 0;
        const end = line === to.line ? to.column : text.length;
        const part = document.createElement("span");
        part.className = "sel";
        part.textContent = text.slice(begin, end);
        row.replaceChildren(text.slice(0, begin), part, text.slice(end));
        // The line break belongs to the selection too.
        if (line < to.line) {
          const tail = document.createElement("span");
          tail.className = "sel tail";
          row.append(tail);
        }
      }
      widest = Math.max(widest, this.estimatedWidth(text) + 2 * this.padding + 8);
    }
    if (widest > this.maxWidth) {
      this.maxWidth = widest;
      this.rowsBox.style.width = `${Math.ceil(widest)}px`;
    }
    this.placeCaret();
  }

  placeCaret() {
    const k = this.caret.line - this.top;
    const visible = k >= 0 && k < this.rows.length;
    this.caretBox.classList.toggle("on", visible);
    if (visible) {
      const text = this.lines.text(this.caret.line);
      const x = this.padding + this.textWidth(text.slice(0, this.caret.column));
      this.caretBox.style.left = `${x}px`;
      this.caretBox.style.top = `${k * this.rowHeight}px`;
      this.root.setAttribute("aria-activedescendant", this.rows[k].id);
    } else {
      this.root.removeAttribute("aria-activedescendant");
    }
  }

  // --- scrolling ------------------------------------------------------------------------

  scrollTo(top) {
    const next = Math.max(0, Math.min(this.maxTop(), top));
    if (next === this.top) return;
    this.top = next;
    this.scheduleDraw();
  }

  ensureCaretVisible() {
    if (this.caret.line >= this.shown) this.shown = this.lines.count;
    if (this.caret.line < this.top) this.top = this.caret.line;
    else if (this.caret.line >= this.top + this.visibleRows)
      this.top = this.caret.line - this.visibleRows + 1;
    const text = this.lines.text(this.caret.line);
    const x = this.padding + this.textWidth(text.slice(0, this.caret.column));
    const width = this.viewportWidth;
    if (x < this.viewport.scrollLeft) this.viewport.scrollLeft = Math.max(0, x - 20);
    else if (x > this.viewport.scrollLeft + width - 4)
      this.viewport.scrollLeft = x - width + 20;
  }

  // --- caret and selection --------------------------------------------------------------

  moveCaret(position, keepAnchor) {
    const line = Math.max(0, Math.min(this.lines.count - 1, position.line));
    const length = this.lines.text(line).length;
    this.caret = { line, column: Math.max(0, Math.min(length, position.column)) };
    if (!keepAnchor) this.anchor = { ...this.caret };
    this.ensureCaretVisible();
    this.draw();
  }

  hasSelection() {
    return comparePositions(this.anchor, this.caret) !== 0;
  }

  selectAll() {
    const last = this.lines.count - 1;
    this.anchor = { line: 0, column: 0 };
    this.caret = { line: last, column: this.lines.text(last).length };
    this.preferredColumn = -1;
    this.ensureCaretVisible();
    this.draw();
  }

  // The selected text, or null when it is larger than the clipboard may take.
  selectedText() {
    const from = comparePositions(this.anchor, this.caret) <= 0 ? this.anchor : this.caret;
    const to = from === this.anchor ? this.caret : this.anchor;
    const first = this.lines.text(from.line);
    if (from.line === to.line) return first.slice(from.column, to.column);
    if (to.line - from.line >= kCopyLimitLines) return null;
    const parts = [first.slice(from.column)];
    if (to.line > from.line + 1) parts.push(this.lines.texts(from.line + 1, to.line));
    parts.push(this.lines.text(to.line).slice(0, to.column));
    const text = parts.join("\n");
    return text.length > kCopyLimitUnits ? null : text;
  }

  onCopy(event) {
    if (!this.hasSelection()) return;
    event.preventDefault();
    const text = this.selectedText();
    if (text === null) {
      this.notify(kCopyTooLarge);
      return;
    }
    event.clipboardData.setData("text/plain", text);
  }

  wordBoundary(text, column, forward) {
    const isWord = (c) => c !== undefined && /\S/.test(c);
    let i = column;
    if (forward) {
      while (i < text.length && isWord(text[i])) ++i;
      while (i < text.length && !isWord(text[i])) ++i;
    } else {
      while (i > 0 && !isWord(text[i - 1])) --i;
      while (i > 0 && isWord(text[i - 1])) --i;
    }
    return i;
  }

  onKey(event) {
    const ctrl = event.ctrlKey || event.metaKey;
    const shift = event.shiftKey;
    const { line, column } = this.caret;
    const text = this.lines.text(line);
    const vertical = (to) => {
      if (this.preferredColumn < 0) this.preferredColumn = column;
      this.moveCaret({ line: to, column: this.preferredColumn }, shift);
    };
    const horizontal = (position) => {
      this.preferredColumn = -1;
      this.moveCaret(position, shift);
    };
    const last = this.lines.count - 1;
    switch (event.key) {
      case "ArrowUp":
        if (ctrl) this.scrollTo(this.top - 1);
        else vertical(line - 1);
        break;
      case "ArrowDown":
        if (ctrl) this.scrollTo(this.top + 1);
        else vertical(line + 1);
        break;
      case "PageUp":
        this.top = Math.max(0, this.top - this.visibleRows);
        vertical(line - this.visibleRows);
        break;
      case "PageDown":
        this.top = Math.min(this.maxTop(), this.top + this.visibleRows);
        vertical(line + this.visibleRows);
        break;
      case "ArrowLeft":
        if (column > 0)
          horizontal({ line, column: ctrl ? this.wordBoundary(text, column, false) : column - 1 });
        else if (line > 0) horizontal({ line: line - 1, column: this.lines.text(line - 1).length });
        else if (!shift) horizontal(this.caret);
        break;
      case "ArrowRight":
        if (column < text.length)
          horizontal({ line, column: ctrl ? this.wordBoundary(text, column, true) : column + 1 });
        else if (line < last) horizontal({ line: line + 1, column: 0 });
        else if (!shift) horizontal(this.caret);
        break;
      case "Home":
        horizontal(ctrl ? { line: 0, column: 0 } : { line, column: 0 });
        break;
      case "End":
        horizontal(
          ctrl
            ? { line: last, column: this.lines.text(last).length }
            : { line, column: text.length },
        );
        break;
      default:
        if (ctrl && !shift && (event.key === "a" || event.key === "A")) {
          this.selectAll();
          break;
        }
        return; // Ctrl+C and everything else keep their meaning
    }
    event.preventDefault();
  }

  bindEvents() {
    this.root.addEventListener("keydown", (event) => this.onKey(event));
    document.addEventListener("copy", (event) => {
      if (document.activeElement === this.root) this.onCopy(event);
    });

    this.scrollbar.addEventListener("scroll", () => {
      if (this.settingScroll) {
        this.settingScroll = false;
        return;
      }
      const range = this.scrollbar.scrollHeight - this.scrollbar.clientHeight;
      const fraction = range > 0 ? this.scrollbar.scrollTop / range : 0;
      this.scrollTo(Math.round(fraction * this.maxTop()));
    });

    this.viewport.addEventListener(
      "wheel",
      (event) => {
        if (Math.abs(event.deltaY) < Math.abs(event.deltaX) || event.shiftKey) return;
        event.preventDefault();
        const pixels =
          event.deltaMode === 1
            ? event.deltaY * this.rowHeight
            : event.deltaMode === 2
              ? event.deltaY * this.visibleRows * this.rowHeight
              : event.deltaY;
        this.wheelRest += pixels;
        const lines = Math.trunc(this.wheelRest / this.rowHeight);
        this.wheelRest -= lines * this.rowHeight;
        if (lines !== 0) this.scrollTo(this.top + lines);
      },
      { passive: false },
    );

    // Mouse: select; touch: drag the lines up and down.
    let dragging = null;
    let autoScroll = 0;
    const stopAutoScroll = () => {
      clearInterval(autoScroll);
      autoScroll = 0;
    };
    const extendTo = (event) => {
      this.preferredColumn = -1;
      this.caret = this.positionAt(event.clientX, event.clientY);
      this.draw();
    };
    this.viewport.addEventListener("pointerdown", (event) => {
      this.root.focus({ preventScroll: true });
      if (event.pointerType === "touch") {
        dragging = { touch: true, y: event.clientY, top: this.top };
        return;
      }
      if (event.button !== 0) return;
      event.preventDefault();
      const position = this.positionAt(event.clientX, event.clientY);
      this.caret = position;
      if (!event.shiftKey) this.anchor = { ...position };
      this.preferredColumn = -1;
      this.draw();
      this.viewport.setPointerCapture(event.pointerId);
      dragging = { touch: false, last: event };
    });
    this.viewport.addEventListener("pointermove", (event) => {
      if (!dragging) return;
      if (dragging.touch) {
        this.scrollTo(dragging.top + Math.round((dragging.y - event.clientY) / this.rowHeight));
        return;
      }
      dragging.last = event;
      extendTo(event);
      const box = this.viewport.getBoundingClientRect();
      const beyond = event.clientY < box.top ? -1 : event.clientY >= box.bottom ? 1 : 0;
      if (beyond === 0) stopAutoScroll();
      else if (!autoScroll)
        autoScroll = setInterval(() => {
          const last = dragging?.last;
          if (!last) return stopAutoScroll();
          const b = this.viewport.getBoundingClientRect();
          const step = last.clientY < b.top ? -1 : last.clientY >= b.bottom ? 1 : 0;
          if (step === 0) return stopAutoScroll();
          this.top = Math.max(0, Math.min(this.maxTop(), this.top + step));
          extendTo(last);
        }, kAutoScrollMs);
    });
    // Double click: the word under the pointer.
    this.viewport.addEventListener("dblclick", (event) => {
      const { line, column } = this.positionAt(event.clientX, event.clientY);
      const text = this.lines.text(line);
      let begin = column;
      while (begin > 0 && /\S/.test(text[begin - 1])) --begin;
      let end = column;
      while (end < text.length && /\S/.test(text[end])) ++end;
      this.anchor = { line, column: begin };
      this.caret = { line, column: end };
      this.draw();
    });
    const endDrag = () => {
      dragging = null;
      stopAutoScroll();
    };
    this.viewport.addEventListener("pointerup", endDrag);
    this.viewport.addEventListener("pointercancel", endDrag);
  }
}
