#pragma once

// Which of a page's subresources the browser fetches. An image, a video, a sound or a web
// font can never put an address into the body's markup (an <img> keeps its src and alt
// whether it is fetched or not), yet on a real site each one that is slow or cannot come
// holds the line until the page's load ends.

namespace nuvra {

enum class Subresources {
    // Scripts, frames and stylesheets: everything that can write or hold markup.
    MarkupOnly,
    // The same without stylesheets, to measure what they cost.
    MarkupOnlyWithoutStyles,
    // Everything, as a browser for people loads it.
    All,
};

}  // namespace nuvra
