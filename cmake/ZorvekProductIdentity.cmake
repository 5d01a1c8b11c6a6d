# The product's identity, each value written once. The top-level project() takes its name, version
# and description from here; the module metadata and the code (through the generated
# plugin/ProductIdentity.h) read them all.
set(ZORVEK_PRODUCT_NAME "Zorvek")
set(ZORVEK_VERSION "1.0.2")
set(ZORVEK_DESCRIPTION "Zorvek")
set(ZORVEK_VENDOR "Ostrelworks")
set(ZORVEK_PLUGIN_ID "com.ostrelworks.zorvek")
set(ZORVEK_UPDATE_SLUG "zorvek")

# Writes plugin/ProductIdentity.h below <folder>, to be put on the include path.
function(zorvek_write_product_identity folder)
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../plugin/ProductIdentity.h.in"
        "${folder}/plugin/ProductIdentity.h" @ONLY)
endfunction()
