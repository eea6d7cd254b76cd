#include "Platform/QuartzCore/CAValue.hpp"

namespace {

double blend(double a, double b, double t) { return a + (b - a) * t; }

struct ValueBlender {
    double t;
    CAValue operator()(double a, double b) const { return blend(a, b, t); }
    CAValue operator()(CGPoint a, CGPoint b) const { return CGPointMake(blend(a.x, b.x, t), blend(a.y, b.y, t)); }
    CAValue operator()(CGSize a, CGSize b) const {
        return CGSizeMake(blend(a.width, b.width, t), blend(a.height, b.height, t));
    }
    CAValue operator()(CGRect a, CGRect b) const {
        return CGRectMake(blend(a.origin.x, b.origin.x, t), blend(a.origin.y, b.origin.y, t),
                          blend(a.size.width, b.size.width, t), blend(a.size.height, b.size.height, t));
    }
    CAValue operator()(CGAffineTransform a, CGAffineTransform b) const {
        return CGAffineTransformMake(blend(a.a, b.a, t), blend(a.b, b.b, t), blend(a.c, b.c, t), blend(a.d, b.d, t),
                                     blend(a.tx, b.tx, t), blend(a.ty, b.ty, t));
    }
    CAValue operator()(CAColor a, CAColor b) const { return color(a, b); }
    CAColor color(CAColor a, CAColor b) const {
        return CAColor{blend(a.red, b.red, t), blend(a.green, b.green, t), blend(a.blue, b.blue, t),
                       blend(a.alpha, b.alpha, t)};
    }
    CAValue operator()(const std::vector<double>& a, const std::vector<double>& b) const {
        if (a.size() != b.size()) {
            return t < 0.5 ? a : b;
        }
        std::vector<double> result(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            result[i] = blend(a[i], b[i], t);
        }
        return result;
    }
    CAValue operator()(const std::vector<CAColor>& a, const std::vector<CAColor>& b) const {
        if (a.size() != b.size()) {
            return t < 0.5 ? a : b;
        }
        std::vector<CAColor> result(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            result[i] = color(a[i], b[i]);
        }
        return result;
    }
};

} // namespace

CAValue CAValueInterpolate(const CAValue& from, const CAValue& to, double fraction) {
    if (from.index() != to.index() || std::holds_alternative<std::monostate>(from)) {
        return fraction < 0.5 ? from : to;
    }
    return std::visit(
        [&](const auto& a) -> CAValue {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return to;
            } else {
                return ValueBlender{fraction}(a, std::get<T>(to));
            }
        },
        from);
}

CAValue CAValueAdd(const CAValue& a, const CAValue& b) {
    if (a.index() != b.index()) {
        return a;
    }
    if (const auto* x = std::get_if<double>(&a)) {
        return *x + std::get<double>(b);
    }
    if (const auto* p = std::get_if<CGPoint>(&a)) {
        auto q = std::get<CGPoint>(b);
        return CGPointMake(p->x + q.x, p->y + q.y);
    }
    if (const auto* s = std::get_if<CGSize>(&a)) {
        auto q = std::get<CGSize>(b);
        return CGSizeMake(s->width + q.width, s->height + q.height);
    }
    if (const auto* r = std::get_if<CGRect>(&a)) {
        auto q = std::get<CGRect>(b);
        return CGRectMake(r->origin.x + q.origin.x, r->origin.y + q.origin.y, r->size.width + q.size.width,
                          r->size.height + q.size.height);
    }
    if (const auto* c = std::get_if<CAColor>(&a)) {
        auto q = std::get<CAColor>(b);
        return CAColor{c->red + q.red, c->green + q.green, c->blue + q.blue, c->alpha + q.alpha};
    }
    if (const auto* t = std::get_if<CGAffineTransform>(&a)) {
        return CGAffineTransformConcat(*t, std::get<CGAffineTransform>(b));
    }
    return a;
}
