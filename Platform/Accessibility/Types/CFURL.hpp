#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <memory>

// A URL as a platform object inside a copied value (an element's "AXURL", say).
class CFURL final : public CFObject {
public:
    explicit CFURL(Foundation::URL url) : url_(std::move(url)) {}
    const Foundation::URL& url() const { return url_; }

private:
    Foundation::URL url_;
};

inline CFValue CFValueWithURL(Foundation::URL url) {
    return CFValue(CFValue::Object(std::make_shared<CFURL>(std::move(url))));
}
