// SPDX-License-Identifier: MIT
// A stand-in for engine_client.js while the page is worked on without the wasm build: a
// click writes `entry` numbered lines (one with "Eine Lösung") and a summary.
const handlers = {};
export async function createEngine() {
  const texts = ["Hier stehen nach der Berechnung die Ergebnisse ..."];
  let controls = null;
  let running = false;
  const emit = (name, ...args) => handlers[name]?.(...args);
  return {
    lines: { get count() { return texts.length; }, text: (i) => texts[i], bytes: 0 },
    setControls(c) { controls = c; },
    on(name, handler) { handlers[name] = handler; },
    click() {
      if (running) { running = false; return; }
      const n = Number(controls.entry.replace(",", "."));
      if (!Number.isFinite(n)) { emit("notice", "Das Gewicht ist ungültig!", () => {}); return; }
      running = true;
      emit("caption", "Berechnung stoppen");
      emit("default", false);
      const total = controls.mode ? Math.round(n * 1000) : 1;
      let done = 0;
      const step = () => {
        const first = texts.length;
        for (let k = 0; k < 20000 && done < total && running; ++k, ++done)
          texts.push(`${done + 1} Münzen (Gesamtwert ${done} Cent) ${done} * 1 Cent  = ${n} Gramm`);
        emit("lines", first, texts.length - first);
        emit("progress", Math.floor((done / total) * 1000), `${Math.floor((done / total) * 100)} % von ${total} Lösungen`);
        if (done < total && running) { setTimeout(step, 0); return; }
        running = false;
        const summary = `${done} genaue Lösungen gefunden`;
        texts.push(summary, "");
        emit("lines", texts.length - 2, 2);
        emit("progress", 0, "");
        emit("caption", "Berechnen");
        emit("default", true);
        emit("idle", summary);
      };
      setTimeout(step, 0);
    },
  };
}
export function separatorsFor(tag) {
  return tag.startsWith("de") ? { decimal: ",", group: "." } : { decimal: ".", group: "," };
}
