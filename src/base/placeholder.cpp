namespace brovask {}
