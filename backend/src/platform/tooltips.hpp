// Tooltips that leave with their element. WebKit takes the view's tooltip from
// the element under the pointer and looks again only when the pointer moves, so
// a tooltip stays on screen after the page removes its element (a file name, a
// chart's title, a file field's "no file selected"). Nor does it take a tooltip
// away when a modal dialog opens over the view (the print dialog of "Print / PDF").
#pragma once

#include <webkit2/webkit2.h>

namespace brackwin::platform {

// While the view has a tooltip, hands WebKit the pointer's resting place again a
// few times a second; WebKit then drops a tooltip whose element is gone, and GTK
// takes it off the screen. While a modal dialog is up, the tooltip is hidden.
void drop_tooltips_of_removed_elements(WebKitWebView* view);

}  // namespace brackwin::platform
