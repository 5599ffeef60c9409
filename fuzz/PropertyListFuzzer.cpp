// Property lists, XML and binary, as the bundle and owner checks read them.

#include <FuzzOracles.hpp>

#include <core/model/PropertyList.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sorvel::fuzz::accepts(size, [&] {
        const sorvel::PropertyListDictionary dictionary =
            sorvel::PropertyList::parseDictionary(sorvel::fuzz::text(data, size));
        static_cast<void>(dictionary.string("CFBundleIdentifier"));
    });
    return 0;
}
