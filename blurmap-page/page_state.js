// The view the page shows, as the address's fragment holds it, so that a
// view can be bookmarked and sent:
//
//   #off=0,3&add=NAME,FOCAL,WIDEST,NARROWEST,ON;...&dof=10%20cm&crop=1.5
//
// off: the numbers, in the run's lenses.txt, of its lenses switched off;
// add: each lens added on the page, its four fields as typed and 1 or 0
// for on or off; dof and crop: the depth of field and the crop factor as
// typed, where they are not the run's.  Each piece is percent-encoded, so
// that no name can hold the separators.  An empty fragment is the run.

// The fragment of `state` ({off, added, dof, crop}; dof and crop null for
// the run's own).
function fragmentOf(state) {
  const parts = [];
  if (state.off.length > 0) parts.push("off=" + state.off.join(","));
  if (state.added.length > 0) {
    parts.push("add=" + state.added.map((lens) =>
      [lens.name, lens.focal, lens.widest, lens.narrowest].map(encodeURIComponent).join(",") + "," +
      (lens.on ? 1 : 0)).join(";"));
  }
  if (state.dof !== null) parts.push("dof=" + encodeURIComponent(state.dof));
  if (state.crop !== null) parts.push("crop=" + encodeURIComponent(state.crop));
  return parts.join("&");
}

// The state a fragment (without its "#") holds, for a run of `lensCount`
// lenses.  Throws an Error saying what does not parse; the checks of the
// values themselves (a lens line, a depth of field) are the page's.
function stateOf(fragment, lensCount) {
  const state = { off: [], added: [], dof: null, crop: null };
  if (fragment === "") return state;
  const seen = new Set();
  const decode = (text, what) => {
    try {
      return decodeURIComponent(text);
    } catch {
      throw new Error(`${what} is not percent-encoded text`);
    }
  };
  for (const part of fragment.split("&")) {
    const equals = part.indexOf("=");
    const key = equals < 0 ? part : part.slice(0, equals), value = equals < 0 ? "" : part.slice(equals + 1);
    if (seen.has(key)) throw new Error(`"${key}" is given twice`);
    seen.add(key);
    if (key === "off") {
      for (const number of value.split(",")) {
        if (!/^(0|[1-9][0-9]*)$/.test(number) || Number(number) >= lensCount)
          throw new Error(`"${number}" is not the number of a lens of the run (0 to ${lensCount - 1})`);
        state.off.push(Number(number));
      }
      state.off = [...new Set(state.off)].sort((a, b) => a - b);
    } else if (key === "add") {
      for (const lens of value.split(";")) {
        const fields = lens.split(",");
        if (fields.length !== 5 || !/^[01]$/.test(fields[4]))
          throw new Error("an added lens is not a name, a focal length, two f-numbers and 1 or 0");
        const [name, focal, widest, narrowest] = fields.slice(0, 4).map((f) => decode(f, "an added lens"));
        state.added.push({ name, focal, widest, narrowest, on: fields[4] === "1" });
      }
    } else if (key === "dof") {
      state.dof = decode(value, "the depth of field");
    } else if (key === "crop") {
      state.crop = decode(value, "the crop factor");
    } else {
      throw new Error(`"${key}" is not one of off, add, dof and crop`);
    }
  }
  return state;
}
