// Small DOM helpers shared by the panels.

// Sets a text only when it changed, so periodic refreshes never repaint an unchanged value.
export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

// Shows a text whose parts (labels.js terminalWordsParts) may quote the terminal: those parts are
// set apart as its own words. Text nodes only, never markup.
export function setTextParts(element, parts, terminalTitle) {
  const nodes = parts.map((part) => {
    if (!part.terminal) return document.createTextNode(part.text);
    const quote = document.createElement("q");
    quote.className = "terminal-words";
    quote.title = terminalTitle;
    quote.textContent = part.text;
    return quote;
  });
  element.replaceChildren(...nodes);
}
