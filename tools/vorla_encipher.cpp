// Enciphers a kernel source file into a kernel resource: the raw AES-256-CBC cipher text of
// the file's bytes with PKCS #7 padding, key and IV from EVP_BytesToKey (MD5, no salt, one
// iteration) over the password. The same bytes as
//   openssl enc -aes-256-cbc -md md5 -nosalt -pass pass:PASSWORD
// Usage: vorla_encipher <input> <output> <password>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: vorla_encipher <input> <output> <password>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "vorla_encipher: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<unsigned char> plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string password = argv[3];

    const EVP_CIPHER* cipher = EVP_aes_256_cbc();
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    if (EVP_BytesToKey(cipher, EVP_md5(), nullptr, reinterpret_cast<const unsigned char*>(password.data()),
                       static_cast<int>(password.size()), 1, key, iv) <= 0) {
        std::cerr << "vorla_encipher: key derivation failed\n";
        return 1;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> out(plain.size() + EVP_MAX_BLOCK_LENGTH);
    int n1 = 0, n2 = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv) == 1 &&
              EVP_EncryptUpdate(ctx, out.data(), &n1, plain.data(), static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        std::cerr << "vorla_encipher: encryption failed\n";
        return 1;
    }
    out.resize(static_cast<size_t>(n1 + n2));
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(argv[2]).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    o.close();
    if (!o || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::cerr << "vorla_encipher: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
