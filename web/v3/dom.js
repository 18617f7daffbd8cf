// Small DOM helpers shared by the panels.

// Sets a text only when it changed, so periodic refreshes never repaint an unchanged value.
export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}
