// Shows the edit highlight that the host sends to a page: the
// "corvanevr/editmode" event's detail is {enabled: false} outside edit mode
// and {enabled: true, mode: "position" | "adjust"} while the page is being
// edited. overlay.css draws the highlight for the data-edit-mode value.
"use strict";

window.addEventListener("corvanevr/editmode", (event) => {
  const detail = event.detail ?? {};
  const known = detail.mode === "position" || detail.mode === "adjust";
  document.documentElement.dataset.editMode = detail.enabled && known ? detail.mode : "none";
});
