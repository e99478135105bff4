# Writes the SHA-256 list of the shipped product images: one "<hex>  <archive>" line per
# variant. Run with -DOUT=file -DDIR=dir -DVARIANTS=a;b;... (varek.unp under DIR/<variant>).
set(text "")
foreach(v ${VARIANTS})
  file(SHA256 ${DIR}/${v}/varek.unp hash)
  string(APPEND text "${hash}  ${v}.arh\n")
endforeach()
file(WRITE ${OUT}.new "${text}")
file(RENAME ${OUT}.new ${OUT})
