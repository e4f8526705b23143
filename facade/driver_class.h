// What a driver class declares of the contract's optional members, read from the class
// itself when it is registered. BASE's body of an optional member answers as a class
// without the member would (a lottery form calls its short form): a class offers such a
// member by overriding it in the form the facade calls, and a few classes declare it with
// other parameters instead, a form the facade never calls. The class's row in the model
// table states the same in its DriverCaps, and the facade decides from the row alone;
// tests/facade/driver_caps_test.cpp checks that row and class agree for every class
// registered with registerDriverClass.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "facade/base.h"

namespace q2 {

enum class OptionalMember : std::uint8_t {
    AnnullaDocumento,
    AnnullaDocumentoLotteria,
    InviaAperturaPraticaReso,
    InviaAperturaPraticaResoLotteria,
    InviaAperturaScontrinoLotteria,
    AnnullaDocumentoSpeciale,
    InviaAperturaPraticaResoSpeciale,
    InviaRigaOmaggio,
    ScontoPagare,
    StornoAcconto,
    BuonoMonouso,
    IsRT,
    PaperEndResume,
};
inline constexpr std::size_t kOptionalMemberCount = 13;
using OptionalMembers = std::bitset<kOptionalMemberCount>;

struct DriverClassMembers {
    OptionalMembers overridden;  // the facade's form, declared again below BASE
    OptionalMembers otherForm;   // a form with other parameters, beside or in place of it

    bool overrides(OptionalMember m) const { return overridden.test(static_cast<std::size_t>(m)); }
    bool declaresOtherForm(OptionalMember m) const { return otherForm.test(static_cast<std::size_t>(m)); }
};

namespace driver_class_detail {

template <class Pointer>
struct FunctionOf;
template <class F, class C>
struct FunctionOf<F C::*> {
    using type = F;
};

// The class that declares the member function of type F a member name stands for: among
// overloads, only the one of that type is taken.
template <class F, class C>
C* declaringClass(F C::*);

}  // namespace driver_class_detail

// A member declared again has a pointer of the declaring class's type, an inherited one
// keeps BASE's. A name that stands for several forms, or for one form of another type, is
// declared in another form.
#define Q2_READ_OPTIONAL_MEMBER(member)                                                                         \
    do {                                                                                                        \
        using F = typename driver_class_detail::FunctionOf<decltype(&BASE::member)>::type;                  \
        constexpr std::size_t bit = static_cast<std::size_t>(OptionalMember::member);                         \
        if constexpr (requires { driver_class_detail::declaringClass<F>(&Driver::member); })                \
            out.overridden.set(                                                                                 \
                bit, !std::is_same_v<decltype(driver_class_detail::declaringClass<F>(&Driver::member)), BASE*>); \
        if constexpr (requires { &Driver::member; })                                                           \
            out.otherForm.set(                                                                                  \
                bit, !std::is_same_v<typename driver_class_detail::FunctionOf<decltype(&Driver::member)>::type, F>); \
        else                                                                                                    \
            out.otherForm.set(bit);                                                                             \
    } while (false)

template <class Driver>
DriverClassMembers membersOf() {
    static_assert(std::is_base_of_v<BASE, Driver>);
    DriverClassMembers out;
    Q2_READ_OPTIONAL_MEMBER(AnnullaDocumento);
    Q2_READ_OPTIONAL_MEMBER(AnnullaDocumentoLotteria);
    Q2_READ_OPTIONAL_MEMBER(InviaAperturaPraticaReso);
    Q2_READ_OPTIONAL_MEMBER(InviaAperturaPraticaResoLotteria);
    Q2_READ_OPTIONAL_MEMBER(InviaAperturaScontrinoLotteria);
    Q2_READ_OPTIONAL_MEMBER(AnnullaDocumentoSpeciale);
    Q2_READ_OPTIONAL_MEMBER(InviaAperturaPraticaResoSpeciale);
    Q2_READ_OPTIONAL_MEMBER(InviaRigaOmaggio);
    Q2_READ_OPTIONAL_MEMBER(ScontoPagare);
    Q2_READ_OPTIONAL_MEMBER(StornoAcconto);
    Q2_READ_OPTIONAL_MEMBER(BuonoMonouso);
    Q2_READ_OPTIONAL_MEMBER(IsRT);
    Q2_READ_OPTIONAL_MEMBER(PaperEndResume);
    return out;
}

#undef Q2_READ_OPTIONAL_MEMBER

}  // namespace q2
