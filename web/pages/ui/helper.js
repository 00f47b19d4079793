// The helper pages of the host's edit mode, one per route of the URL
// fragment: #/vrhelper/welcome, position, adjust or confirm, followed by a
// query such as ?vr=true&curvatureSupported=cylinder. The host changes the
// adjust page's fragment in place, so the page follows hashchange.
"use strict";

const commonKeys = [
  ["Space", "next overlay"],
  ["R", "recenter"],
  ["Escape", "finish editing"],
];

const helpers = {
  "/vrhelper/welcome": () => ({
    title: "Corvane VR is running",
    text: [
      "Press Tab to edit overlays.",
      "Move, resize, turn and fade your overlays from inside the headset.",
    ],
    keys: [["Tab", "edit overlays"]],
  }),
  "/vrhelper/position": () => ({
    title: "Position",
    text: ["Hold a mouse button and move the mouse."],
    keys: [
      ["Left button", "move left, right, up and down"],
      ["Right button", "move nearer or further"],
      ["M", "switch to size, rotation and opacity"],
      ...commonKeys,
    ],
  }),
  "/vrhelper/adjust": (params) => ({
    title: "Size, rotation and opacity",
    text: ["Hold a mouse button and move the mouse."],
    keys: [
      ["Left button", "resize"],
      ["Right button", "rotate"],
      ...(params.get("curvatureSupported") === "cylinder" ? [["Middle button", "curve"]] : []),
      ["Mouse wheel", "opacity"],
      ["M", "switch to position"],
      ...commonKeys,
    ],
  }),
  "/vrhelper/confirm": () => ({
    title: "Save your changes?",
    text: [],
    keys: [
      ["Enter", "save"],
      ["Escape", "discard"],
    ],
  }),
};

function element(tag, text) {
  const node = document.createElement(tag);
  if (text !== undefined) {
    node.textContent = text;
  }
  return node;
}

function render() {
  const fragment = location.hash.replace(/^#/, "");
  const queryStart = fragment.indexOf("?");
  const route = queryStart < 0 ? fragment : fragment.slice(0, queryStart);
  const params = new URLSearchParams(queryStart < 0 ? "" : fragment.slice(queryStart + 1));
  const helper = helpers[route]?.(params) ?? {
    title: "Unknown helper page",
    text: [route],
    keys: [],
  };

  const root = document.getElementById("helper");
  root.dataset.route = route;
  root.replaceChildren(element("h1", helper.title), ...helper.text.map((line) => element("p", line)));
  if (helper.keys.length > 0) {
    const list = element("dl");
    for (const [key, meaning] of helper.keys) {
      const term = element("dt");
      term.append(element("kbd", key));
      list.append(term, element("dd", meaning));
    }
    root.append(list);
  }
}

window.addEventListener("hashchange", render);
render();
